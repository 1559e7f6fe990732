// Projects and tags are one per name within a workspace, case and surrounding spaces aside (the
// service refuses a second one). The pickers' "create" uses the one that exists instead.

/** The key under which two names are the same. */
export function nameKey(name: string): string {
  return name.trim().toLocaleLowerCase();
}

/** The record already called `name`, if any. */
export function findNamed<T extends { name: string }>(records: readonly T[], name: string): T | undefined {
  const key = nameKey(name);
  return records.find((r) => nameKey(r.name) === key);
}

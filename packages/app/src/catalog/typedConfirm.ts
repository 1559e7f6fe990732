/**
 * Whether what was typed confirms deleting `name`. Blanks around either side do not count: names
 * may keep surrounding blanks from when they were created, and nobody can see them to type them.
 */
export function confirmsName(typed: string, name: string): boolean {
  const wanted = name.trim();
  return wanted !== '' && typed.trim() === wanted;
}

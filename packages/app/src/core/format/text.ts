// Counted nouns ("1 member", "3 members"), chosen by the language's plural rules.
const rules = new Intl.PluralRules('en');

/** The count and the noun in the form the count takes: `countOf(1, 'member')` is "1 member". */
export function countOf(count: number, singular: string, plural = `${singular}s`): string {
  return `${count} ${rules.select(count) === 'one' ? singular : plural}`;
}

// Slugs of team workspaces: lower-case a–z, digits and hyphens. Anything else in a name,
// accented letters included, becomes a hyphen.

export const SLUG_PATTERN = /^[a-z0-9-]+$/;

export function isValidSlug(slug: string): boolean {
  return SLUG_PATTERN.test(slug);
}

export function slugFromName(name: string): string {
  return name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

/** The slug field's state on the create page: its text and whether it was edited by hand. */
export interface SlugState {
  slug: string;
  edited: boolean;
}

/** Typing in the name: the slug follows it until it has been edited by hand. */
export function afterNameInput(state: SlugState, name: string): SlugState {
  return state.edited ? state : { slug: slugFromName(name), edited: false };
}

/** Typing in the slug (or clearing it): a value other than the name's own slug is a hand edit, for good. */
export function afterSlugInput(state: SlugState, slug: string, name: string): SlugState {
  return { slug, edited: state.edited || slug !== slugFromName(name) };
}

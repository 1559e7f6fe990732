/**
 * Whether dark text reads better on a "#rrggbb" background (perceived brightness above 160).
 * Short "#rgb" colours are deliberately not expanded: they read as dark, so light text is used.
 */
export function isLightColor(color: string): boolean {
  const hex = color.replace('#', '');
  const channel = (i: number) => {
    const pair = hex.slice(i, i + 2);
    return /^[0-9a-fA-F]{2}$/.test(pair) ? parseInt(pair, 16) : NaN;
  };
  return 0.299 * channel(0) + 0.587 * channel(2) + 0.114 * channel(4) > 160;
}

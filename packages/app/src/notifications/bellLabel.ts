/**
 * The bell's accessible name: the count is said, not only shown as a badge. It always names the
 * count, which also tells it apart from the sidebar's reminder settings ("Notifications").
 */
export function bellLabel(unread: number): string {
  return `Notifications, ${unread} unread`;
}

/** The badge's text: large counts stay short. */
export function badgeText(unread: number): string {
  return unread > 99 ? '99+' : String(unread);
}

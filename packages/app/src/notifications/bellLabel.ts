/** The bell's accessible name: the count is said, not only shown as a badge. */
export function bellLabel(unread: number): string {
  return unread > 0 ? `Notifications, ${unread} unread` : 'Notifications';
}

/** The badge's text: large counts stay short. */
export function badgeText(unread: number): string {
  return unread > 99 ? '99+' : String(unread);
}

import { describe, expect, it } from 'vitest';
import { badgeText, bellLabel } from './bellLabel';

describe('the bell', () => {
  it.each([
    [0, 'Notifications, 0 unread', '0'],
    [1, 'Notifications, 1 unread', '1'],
    [2, 'Notifications, 2 unread', '2'],
    [99, 'Notifications, 99 unread', '99'],
    [140, 'Notifications, 140 unread', '99+'],
  ])('with %i unread is named "%s" and shows %s', (unread, label, badge) => {
    expect(bellLabel(unread)).toBe(label);
    expect(badgeText(unread)).toBe(badge);
  });
});

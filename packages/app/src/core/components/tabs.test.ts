import { describe, expect, it } from 'vitest';
import { activeTabId, headingTab, type PageTab } from './tabs';

const settings: PageTab[] = [
  { id: 'profile', label: 'Profile', icon: 'i-lucide-user', path: '/settings' },
  { id: 'notifications', label: 'Notifications', icon: 'i-lucide-bell', path: '/settings/notifications' },
  { id: 'privacy', label: 'Privacy', icon: 'i-lucide-shield', path: '/settings/privacy' },
];

describe('the highlighted tab', () => {
  it.each([
    ['/settings', 'profile'],
    ['/settings/', 'profile'],
    ['/settings/privacy', 'privacy'],
    ['/settings/privacy/', 'privacy'],
    ['/settings/notifications/rules', 'notifications'],
    ['/settings/unknown', null],
    ['/other', null],
  ])('%s → %s', (path, id) => expect(activeTabId(settings, path, '/settings/')).toBe(id));

  it('uses the default tab at the base path, the first tab when none is given', () => {
    expect(activeTabId(settings, '/settings', '/settings', 'privacy')).toBe('privacy');
    expect(activeTabId([], '/settings', '/settings')).toBeNull();
  });
});

describe('the heading', () => {
  it.each([
    ['/settings', 'Profile'],
    ['/settings/privacy/', 'Privacy'],
    ['/settings/notifications/rules', 'Notifications'],
    ['/settings/unknown', 'Profile'],
    ['/settingsx', null],
  ])('%s → %s', (path, label) => expect(headingTab(settings, path)?.label ?? null).toBe(label));
});

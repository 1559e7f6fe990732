import { describe, expect, it } from 'vitest';
import type { Workspace } from '@/core/workspaces/types';
import { footerNavigation, mainNavigation, orderWorkspaces, userInitial } from './navigation';

describe('sidebar groups', () => {
  it('shows "Team" third and "Timesheets" fourth, only in a team workspace', () => {
    expect(mainNavigation(true).map((l) => l.label)).toEqual([
      'Timer',
      'Dashboard',
      'Reports',
      'Calendar',
      'Projects',
      'Clients',
      'Tags',
    ]);
    expect(mainNavigation(false).map((l) => l.label)).toEqual([
      'Timer',
      'Dashboard',
      'Team',
      'Timesheets',
      'Reports',
      'Calendar',
      'Projects',
      'Clients',
      'Tags',
    ]);
  });

  it.each([
    [false, false, false],
    [true, false, false],
    [false, true, false],
    [true, true, true],
  ])('flag %s, analytics consent %s → "Report Bug" shown: %s', (flag, consent, shown) =>
    expect(footerNavigation(flag, consent).some((i) => i.label === 'Report Bug')).toBe(shown),
  );
});

describe('workspace order and user initial', () => {
  const ws = (name: string, personal: boolean) => ({ id: name, name, personal }) as Workspace;

  it('lists team workspaces first, each part by name', () =>
    expect(
      orderWorkspaces([ws('zeta', true), ws('Beta', false), ws('alpha', true), ws('Ápex', false)]).map((w) => w.name),
    ).toEqual(['Ápex', 'Beta', 'alpha', 'zeta']));

  it.each([
    ['ada', 'A'],
    ['  grace hopper', 'G'],
    ['', '?'],
    [null, '?'],
  ])('%j → %s', (name, letter) => expect(userInitial(name)).toBe(letter));
});

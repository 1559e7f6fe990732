import type { Workspace } from '@/core/workspaces/types';

export interface NavLink {
  label: string;
  icon: string;
  to: string;
}

/** The sidebar's main group; "Team" and "Timesheets" only in a team workspace, third and fourth. */
export function mainNavigation(personalWorkspace: boolean): NavLink[] {
  const links: (NavLink | false)[] = [
    { label: 'Timer', icon: 'i-lucide-timer', to: '/' },
    { label: 'Dashboard', icon: 'i-lucide-layout-dashboard', to: '/dashboard' },
    !personalWorkspace && { label: 'Team', icon: 'i-lucide-users', to: '/workspace/team' },
    !personalWorkspace && { label: 'Timesheets', icon: 'i-lucide-calendar-check', to: '/timesheets' },
    { label: 'Reports', icon: 'i-lucide-chart-column', to: '/reports' },
    { label: 'Calendar', icon: 'i-lucide-calendar-days', to: '/calendar' },
    { label: 'Projects', icon: 'i-lucide-folder', to: '/projects' },
    { label: 'Clients', icon: 'i-lucide-building-2', to: '/clients' },
    { label: 'Tags', icon: 'i-lucide-tag', to: '/tags' },
  ];
  return links.filter((l): l is NavLink => l !== false);
}

export type FooterAction = 'notifications' | 'shortcuts' | 'bug-report';

export interface FooterItem {
  label: string;
  icon: string;
  action: FooterAction;
}

/** The sidebar's foot group; "Report Bug" needs the flag and the person's analytics consent. */
export function footerNavigation(bugReportFlag: boolean, analyticsConsent: boolean): FooterItem[] {
  const items: FooterItem[] = [
    { label: 'Notifications', icon: 'i-lucide-bell', action: 'notifications' },
    { label: 'Shortcuts', icon: 'i-lucide-keyboard', action: 'shortcuts' },
  ];
  if (bugReportFlag && analyticsConsent)
    items.push({ label: 'Report Bug', icon: 'i-lucide-bug', action: 'bug-report' });
  return items;
}

/** Team workspaces first, then personal ones, each part by name in the locale's order. */
export function orderWorkspaces(workspaces: readonly Workspace[]): Workspace[] {
  return [...workspaces].sort((a, b) => Number(a.personal) - Number(b.personal) || a.name.localeCompare(b.name));
}

/** The user button's letter: the name's first letter in upper case, "?" without a name. */
export function userInitial(name: string | null | undefined): string {
  return name?.trim().charAt(0).toUpperCase() || '?';
}

import { createRouter, createWebHistory, type RouteRecordRaw } from 'vue-router';
import { authGuard } from '@/core/auth/guard';

export type LayoutName = 'default' | 'blank' | 'widget' | 'none';

declare module 'vue-router' {
  interface RouteMeta {
    layout?: LayoutName;
    title?: string;
  }
}

// Every page is its own chunk, so the first load carries only the page being opened.
export const routes: RouteRecordRaw[] = [
  { path: '/', component: () => import('@/tracking/pages/HomePage.vue'), meta: { title: 'Timer' } },
  {
    path: '/dashboard',
    component: () => import('@/goals/pages/DashboardPage.vue'),
    meta: { title: 'Dashboard' },
  },
  {
    path: '/login',
    component: () => import('@/core/auth/pages/LoginPage.vue'),
    meta: { layout: 'blank', title: 'Sign in' },
  },
  {
    path: '/register',
    component: () => import('@/core/auth/pages/RegisterPage.vue'),
    meta: { layout: 'blank', title: 'Create account' },
  },
  {
    path: '/forgot-password',
    component: () => import('@/core/auth/pages/ForgotPasswordPage.vue'),
    meta: { layout: 'blank', title: 'Reset password' },
  },
  {
    path: '/reset-password',
    component: () => import('@/core/auth/pages/ResetPasswordPage.vue'),
    meta: { layout: 'blank', title: 'Set new password' },
  },
  {
    path: '/settings',
    component: () => import('@/core/settings/SettingsPage.vue'),
    meta: { title: 'Settings' },
    children: [
      { path: '', component: () => import('@/core/settings/ProfileSettingsPage.vue') },
      { path: 'privacy', component: () => import('@/core/consent/PrivacySettingsTab.vue') },
      { path: 'shortcuts', component: () => import('@/tracking/shortcuts/ShortcutsSettingsTab.vue') },
      { path: 'notifications', component: () => import('@/tracking/reminders/NotificationsSettingsTab.vue') },
      { path: 'goals', component: () => import('@/goals/pages/GoalSettings.vue') },
      { path: 'integrations', component: () => import('@/integrations/pages/IntegrationsPage.vue') },
      { path: 'integrations/new', component: () => import('@/integrations/pages/ConnectPage.vue') },
      {
        path: 'integrations/:instanceId',
        component: () => import('@/integrations/pages/InstanceFrame.vue'),
        children: [
          { path: '', component: () => import('@/integrations/pages/InstanceSettingsTab.vue') },
          { path: 'tag-mappings', component: () => import('@/integrations/pages/TagMappingsTab.vue') },
          { path: 'project-mappings', component: () => import('@/integrations/pages/ProjectMappingsTab.vue') },
        ],
      },
    ],
  },
  {
    path: '/admin',
    component: () => import('@/admin/pages/AdminPage.vue'),
    meta: { title: 'Admin' },
    children: [
      { path: '', component: () => import('@/admin/pages/FeatureFlagsTab.vue') },
      { path: 'bug-reports', component: () => import('@/admin/pages/BugReportsTab.vue') },
    ],
  },
  {
    path: '/widget',
    component: () => import('@/tracking/widget/WidgetPage.vue'),
    meta: { layout: 'widget', title: 'Widget' },
  },
  {
    path: '/projects',
    component: () => import('@/catalog/pages/ProjectsPage.vue'),
    meta: { title: 'Projects' },
  },
  {
    path: '/projects/:id',
    component: () => import('@/catalog/pages/ProjectDetailPage.vue'),
    meta: { title: 'Project' },
    children: [
      { path: '', component: () => import('@/catalog/pages/ProjectOverviewTab.vue') },
      { path: 'rates', component: () => import('@/catalog/pages/ProjectRatesTab.vue') },
      { path: 'settings', component: () => import('@/catalog/pages/ProjectSettingsTab.vue') },
    ],
  },
  {
    path: '/calendar',
    name: 'calendar___en',
    component: () => import('@/calendar/pages/CalendarPage.vue'),
    meta: { title: 'Calendar' },
  },
  { path: '/tags', component: () => import('@/catalog/pages/TagsPage.vue'), meta: { title: 'Tags' } },
  { path: '/clients', component: () => import('@/catalog/pages/ClientsPage.vue'), meta: { title: 'Clients' } },
  {
    path: '/tags/:id',
    component: () => import('@/catalog/pages/TagDetailPage.vue'),
    meta: { title: 'Tag' },
    children: [
      { path: '', component: () => import('@/catalog/pages/TagOverviewTab.vue') },
      { path: 'settings', component: () => import('@/catalog/pages/TagSettingsTab.vue') },
    ],
  },
  {
    path: '/workspace/new',
    component: () => import('@/workspaces/CreateWorkspacePage.vue'),
    meta: { title: 'Create workspace' },
  },
  {
    path: '/workspace/settings',
    component: () => import('@/workspaces/WorkspaceSettingsPage.vue'),
    meta: { title: 'Workspace settings' },
    children: [
      // A personal workspace is sent on to its rates by the page itself.
      { path: '', component: () => import('@/workspaces/WorkspaceGeneralTab.vue') },
      { path: 'rates', component: () => import('@/workspaces/WorkspaceRatesTab.vue') },
      { path: 'members', component: () => import('@/workspaces/WorkspaceMembersTab.vue') },
      { path: 'invitations', component: () => import('@/workspaces/WorkspaceInvitationsTab.vue') },
      { path: 'activity', component: () => import('@/audit/WorkspaceActivityTab.vue') },
      { path: 'danger', component: () => import('@/workspaces/WorkspaceDangerTab.vue') },
    ],
  },
  { path: '/workspace/team', component: () => import('@/workspaces/TeamPage.vue'), meta: { title: 'Team' } },
  {
    path: '/timesheets',
    component: () => import('@/periods/pages/TimesheetsPage.vue'),
    meta: { title: 'Timesheets' },
    children: [
      { path: '', component: () => import('@/periods/pages/MyWeeksTab.vue') },
      { path: 'approvals', component: () => import('@/periods/pages/ApprovalsTab.vue') },
    ],
  },
  {
    path: '/invite/:token',
    component: () => import('@/workspaces/InvitationPage.vue'),
    meta: { layout: 'blank', title: 'Invitation' },
  },
  {
    path: '/reports',
    component: () => import('@/reports/pages/ReportsSection.vue'),
    children: [
      { path: '', component: () => import('@/reports/pages/ReportsPage.vue'), meta: { title: 'Reports' } },
      { path: 'export', component: () => import('@/reports/pages/ReportsExportPage.vue'), meta: { title: 'Export' } },
      {
        path: 'import',
        name: 'reports-import___en',
        component: () => import('@/reports/import/ImportPage.vue'),
        meta: { title: 'Import time entries' },
      },
      {
        path: 'pdf',
        component: () => import('@/reports/pages/ReportsPdfPage.vue'),
        meta: { layout: 'none', title: 'Report' },
      },
    ],
  },
  {
    path: '/:pathMatch(.*)*',
    component: () => import('@/core/pages/NotFoundPage.vue'),
    meta: { title: 'Page not found' },
  },
];

export function createAppRouter() {
  const router = createRouter({ history: createWebHistory(), routes });
  router.beforeEach(authGuard);
  return router;
}

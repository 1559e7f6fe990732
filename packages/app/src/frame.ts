import { provideFrameParts } from '@/core/layouts/frameParts';
import RunningTimerPill from '@/tracking/components/RunningTimerPill.vue';
import BugReportModal from '@/admin/components/BugReportModal.vue';
import NotificationBell from '@/notifications/components/NotificationBell.vue';

/** The features' parts of the window frame. */
export function fillFrame(): void {
  provideFrameParts({ headerStatus: RunningTimerPill, headerActions: [NotificationBell], dialogs: [BugReportModal] });
}

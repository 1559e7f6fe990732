import { provideFrameParts } from '@/core/layouts/frameParts';
import RunningTimerPill from '@/tracking/components/RunningTimerPill.vue';
import BugReportModal from '@/admin/components/BugReportModal.vue';

/** The features' parts of the window frame. */
export function fillFrame(): void {
  provideFrameParts({ headerStatus: RunningTimerPill, dialogs: [BugReportModal] });
}

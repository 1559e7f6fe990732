import { useRoute, useRouter } from 'vue-router';
import { entriesApi } from '../api';
import { useIsWidgetDesktop } from '@/core/platform/desktopKind';
import { useNotify } from '@/core/useNotify';
import { tagIdsOf, type TimeEntry } from '../types';
import { useTimer } from '../useTimer';
import { useTimerFocusTarget, type FocusTarget } from '../useTimerFields';
import { useWidget } from '../widget/useWidget';
import type { ShortcutId } from './table';

/** What each shortcut does, in-app and system-wide. */
export function useShortcutActions(openHelp: () => void) {
  const timer = useTimer();
  const notify = useNotify();
  const router = useRouter();
  const route = useRoute();
  const focusTarget = useTimerFocusTarget();
  const widget = useWidget();
  const widgetDesktop = useIsWidgetDesktop();

  const goHome = async () => {
    if (route.path !== '/') await router.push('/');
  };

  /** Starts the most recent entry again; answers whether it started. */
  async function continueLast(): Promise<boolean> {
    try {
      const page: { entries: TimeEntry[] } = await entriesApi.list({ limit: 1 });
      const last = page?.entries?.[0];
      if (!last) {
        notify.neutral('No entries to continue');
        return false;
      }
      if (timer.isRunning.value) await timer.stop();
      await timer.start({
        description: last.description ?? '',
        projectId: last.projectId,
        billable: last.billable ?? true,
        tagIds: tagIdsOf(last),
      });
    } catch (error) {
      notify.failed('Failed to continue entry', error);
      return false;
    }
    return true;
  }

  async function toggleTimerQuietly() {
    try {
      await timer.toggle();
    } catch {
      // The in-app key shows nothing, also on failure.
    }
  }

  function focus(target: FocusTarget) {
    focusTarget.value = target;
    void goHome();
  }

  async function runApp(id: ShortcutId): Promise<void> {
    switch (id) {
      case 'start-stop':
        return toggleTimerQuietly();
      case 'continue':
        if (await continueLast()) {
          await goHome();
          notify.primary('Timer continued');
        }
        return;
      case 'focus-description':
        return focus('description');
      case 'assign-project':
        return focus('project');
      case 'assign-tags':
        return focus('tags');
      case 'toggle-widget':
        if (widgetDesktop) await widget.toggleWidget().catch(() => undefined);
        return;
      case 'show-help':
        return openHelp();
      default:
        return;
    }
  }

  async function globalStartStop() {
    try {
      notify.primary((await timer.toggle()) === 'stopped' ? 'Timer stopped' : 'Timer started');
    } catch (error) {
      notify.failed('Failed to toggle timer', error);
    }
  }

  async function globalContinue() {
    if (await continueLast()) notify.primary('Timer continued');
  }

  return { runApp, globalStartStop, globalContinue };
}

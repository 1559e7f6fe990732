import { describe, expect, it } from 'vitest';
import type { QueuedChange } from '@/core/offline/queue';
import type { TimeEntry } from '../types';
import { draftOf, runningAfter, versionOf, withWaitingChanges } from './entryChanges';

const entry = (id: string, start: string, end: string | null, more: Partial<TimeEntry> = {}): TimeEntry => ({
  id,
  description: id,
  startTime: start,
  endTime: end,
  projectId: null,
  project: null,
  timeEntryTags: [],
  updatedAt: '2026-12-14T08:00:00.000Z',
  ...more,
});

const queued = (kind: string, target: string, draft?: TimeEntry): QueuedChange => ({
  key: `${kind}-${target}`,
  at: '2026-12-14T10:02:00.000Z',
  method: kind === 'delete' ? 'DELETE' : 'PUT',
  path: `/api/time-entries/${target}`,
  workspaceId: null,
  target,
  kind,
  draft,
});

describe('entry changes waiting offline', () => {
  const morning = entry('m', '2026-12-14T08:00:00.000Z', '2026-12-14T09:00:00.000Z');
  const running = entry('r', '2026-12-14T09:30:00.000Z', null);

  it('shows the list with waiting changes applied in order, newest first', () => {
    const stopped = draftOf(running, 'r', { endTime: '2026-12-14T10:02:00.000Z' }, '2026-12-14T10:02:00.000Z');
    const made = draftOf(
      null,
      'local-1',
      { description: 'new', startTime: '2026-12-14T10:05:00.000Z', endTime: null },
      '2026-12-14T10:05:00.000Z',
    );
    const list = withWaitingChanges(
      [running, morning],
      [queued('stop', 'r', stopped), queued('start', 'local-1', made), queued('delete', 'm')],
    );
    expect(list.map((e) => [e.id, e.endTime])).toEqual([
      ['local-1', null],
      ['r', '2026-12-14T10:02:00.000Z'],
    ]);
    expect(list[1]!.duration).toBe(32 * 60 + 0);
  });

  it('tells what the timer shows: a waiting stop ends it, a waiting start runs, no timer change leaves the service answer', () => {
    const stopped = draftOf(running, 'r', { endTime: '2026-12-14T10:02:00.000Z' }, '2026-12-14T10:02:00.000Z');
    expect(runningAfter(running, [queued('stop', 'r', stopped)])).toBeNull();
    const made = draftOf(
      null,
      'local-1',
      { startTime: '2026-12-14T10:05:00.000Z', endTime: null },
      '2026-12-14T10:05:00.000Z',
    );
    expect(runningAfter(running, [queued('stop', 'r', stopped), queued('start', 'local-1', made)])?.id).toBe('local-1');
    expect(runningAfter(running, [queued('edit', 'm', morning)])).toBeUndefined();
  });

  it('checks changes against the version the page saw, except for entries the service has not made yet', () => {
    expect(versionOf(morning)).toEqual({ expectedUpdatedAt: '2026-12-14T08:00:00.000Z' });
    expect(versionOf({ ...morning, id: 'local-9' })).toEqual({});
  });

  it('keeps the tags it knows and the project when it is the same', () => {
    const tagged = entry('t', '2026-12-14T08:00:00.000Z', null, {
      projectId: 'p',
      project: { id: 'p', name: 'Acme', color: null },
      timeEntryTags: [{ tag: { id: 'a', name: 'Alpha', color: null } }],
    });
    const d = draftOf(tagged, 't', { tagIds: ['a', 'b'], projectId: 'p' }, '2026-12-14T10:00:00.000Z');
    expect(d.project?.name).toBe('Acme');
    expect(d.timeEntryTags.map((t) => t.tag.name)).toEqual(['Alpha', '']);
    expect(draftOf(tagged, 't', { projectId: 'q' }, '2026-12-14T10:00:00.000Z').project).toBeNull();
  });
});

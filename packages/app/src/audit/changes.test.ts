import { describe, expect, it } from 'vitest';
import { fieldChanges, fieldLabel, kindLabel, valueText } from './changes';

describe('the changes of one event', () => {
  it.each([
    [
      'an update lists only the fields that differ',
      {
        before: { id: 'e', description: 'draft', billable: true },
        after: { id: 'e', description: 'final', billable: true },
      },
      [{ field: 'Description', before: 'draft', after: 'final' }],
    ],
    [
      'a creation lists what it was made with',
      { before: null, after: { id: 't', name: 'Design', color: '#f00', createdAt: 'x' } },
      [
        { field: 'Name', before: '—', after: 'Design' },
        { field: 'Color', before: '—', after: '#f00' },
      ],
    ],
    [
      'a deletion lists what it had',
      { before: { name: 'Old', archived: false }, after: null },
      [
        { field: 'Name', before: 'Old', after: '—' },
        { field: 'Archived', before: 'No', after: '—' },
      ],
    ],
    [
      'projects and tags read by name',
      {
        before: { project: null, tags: [{ id: '1', name: 'a' }] },
        after: {
          project: { id: 'p', name: 'Site' },
          tags: [
            { id: '1', name: 'a' },
            { id: '2', name: 'b' },
          ],
        },
      },
      [
        { field: 'Project', before: '—', after: 'Site' },
        { field: 'Tags', before: 'a', after: 'a, b' },
      ],
    ],
  ])('%s', (_, event, expected) => {
    expect(fieldChanges(event)).toEqual(expected);
  });

  it('names fields and kinds as a person reads them', () => {
    expect(fieldLabel('startTime')).toBe('Start time');
    expect(kindLabel('time_entry.updated')).toBe('Time entry updated');
    expect(kindLabel('member.role_changed')).toBe('Member role changed');
    expect(kindLabel('integration.created')).toBe('Integration created');
    expect(valueText('')).toBe('—');
    expect(valueText('2026-03-04T09:00:00.000Z')).not.toContain('T09');
  });
});

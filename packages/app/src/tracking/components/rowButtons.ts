import { h, type FunctionalComponent } from 'vue';
import { RowIcon, type RowIconName } from './rowIcons';

// What a row shows in place of its project, tag and date pickers until one of them is used:
// stateless buttons that look like the closed pickers. The row builds the real picker on the
// first press and opens it at once.

const base =
  'flex min-w-0 items-center rounded-md hover:bg-elevated/60 focus-visible:outline-2 focus-visible:outline-primary';

export const ProjectButton: FunctionalComponent<{ name: string; color: string; chosen: boolean }> = (props) =>
  h(
    'button',
    {
      type: 'button',
      class: `${base} h-7 w-36 shrink-0 gap-2 px-2.5 text-xs font-medium`,
      'aria-label': `Project: ${props.name}`,
      'aria-haspopup': 'listbox',
    },
    [
      h('span', { class: 'size-2.5 shrink-0 rounded-sm', style: { background: props.color }, 'aria-hidden': 'true' }),
      h('span', { class: ['truncate', props.chosen ? 'text-highlighted' : 'text-muted'] }, props.name),
    ],
  );
ProjectButton.props = ['name', 'color', 'chosen'];

export const TagButton: FunctionalComponent<{ names: string[] }> = (props) => {
  const text = props.names.join(', ');
  return h(
    'button',
    {
      type: 'button',
      class: [`${base} h-7 w-11 shrink-0 gap-1.5 px-2 text-xs`, props.names.length ? 'text-primary' : 'text-muted'],
      'aria-label': props.names.length ? `Tags: ${text}` : 'Tags',
      title: text || undefined,
      'aria-haspopup': 'listbox',
    },
    [h(RowIcon, { name: 'tag' }), h('span', props.names.length || '')],
  );
};
TagButton.props = ['names'];

export const DateButton: FunctionalComponent<{ label: string }> = (props) =>
  h(
    'button',
    {
      type: 'button',
      class: `${base} h-7 px-1.5 text-muted hover:text-highlighted`,
      'aria-label': `Date: ${props.label}`,
    },
    [h(RowIcon, { name: 'calendar' })],
  );
DateButton.props = ['label'];

const actionClass =
  'flex size-7 items-center justify-center rounded-md text-dimmed hover:bg-elevated/60 hover:text-highlighted focus-visible:text-highlighted';

const actionButton = (action: string, icon: RowIconName, label: string, title: string, extra = '') =>
  h('button', { type: 'button', class: `${actionClass}${extra}`, 'aria-label': label, title, 'data-action': action }, [
    h(RowIcon, { name: icon }),
  ]);

// The continue, duplicate and delete buttons at the end of a row. They carry `data-action`: the
// row answers their clicks with its one click listener.
export const RowActions: FunctionalComponent<{ deleteLabel: string; deleteTitle: string }> = (props) =>
  h('span', { class: 'flex items-center' }, [
    actionButton('continue', 'play', 'Continue entry', 'Continue'),
    actionButton('duplicate', 'copy', 'Duplicate entry', 'Duplicate'),
    actionButton('delete', 'trash', props.deleteLabel, props.deleteTitle, ' hover:text-error'),
  ]);
RowActions.props = ['deleteLabel', 'deleteTitle'];

// The looks of the controls that entry rows and group rows share.

const focusRing = 'focus-visible:outline-2 focus-visible:outline-primary';
const field = 'rounded-md bg-transparent hover:bg-elevated/50 focus:bg-elevated/50 focus:outline-none';

export const rowClass = {
  project: `flex h-7 w-36 min-w-0 shrink-0 items-center gap-2 rounded-md px-2.5 text-xs font-medium hover:bg-elevated/60 ${focusRing}`,
  tags: `flex h-7 w-11 min-w-0 shrink-0 items-center gap-1.5 rounded-md px-2 text-xs hover:bg-elevated/60 ${focusRing}`,
  description: `h-8 min-w-32 flex-1 basis-40 truncate px-2 text-sm text-highlighted placeholder:text-dimmed ${field}`,
  iconButton: 'flex size-7 items-center justify-center rounded-md hover:bg-elevated/60',
  duration: `h-8 w-[4.75rem] px-1 text-right font-mono text-sm font-medium text-highlighted sm:w-20 ${field}`,
  clock: `h-7 w-10 text-center focus:text-highlighted sm:w-12 ${field}`,
  date: `flex h-7 items-center rounded-md px-1.5 text-muted hover:bg-elevated/60 hover:text-highlighted ${focusRing}`,
  action:
    'flex size-7 items-center justify-center rounded-md text-dimmed hover:bg-elevated/60 hover:text-highlighted focus-visible:text-highlighted',
} as const;

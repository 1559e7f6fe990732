import { shallowRef, type ShallowRef } from 'vue';

/**
 * A write kept while the service cannot be reached, sent later in the order it was made. It
 * carries its Idempotency-Key from the start, so sending it again after a lost answer never
 * makes the change twice.
 */
export interface QueuedChange<Draft = unknown> {
  /** The Idempotency-Key; also names the change in the queue. */
  key: string;
  /** When the person made the change (ISO 8601). */
  at: string;
  method: 'POST' | 'PUT' | 'DELETE';
  path: string;
  body?: Record<string, unknown>;
  /** The workspace the change was made in. */
  workspaceId: string | null;
  /** The record it changes (a local id while the record that makes it waits in the queue). */
  target?: string;
  /** The local id of the record this change makes; its real id replaces it everywhere once made. */
  creates?: string;
  /** Sends the target's last known version (`expectedUpdatedAt`), to be refused if it changed since. */
  versioned?: boolean;
  /** What the page shows for the change until the service has it. */
  draft?: Draft;
  /** Who made it: only their sign-in sends it. */
  owner?: string;
  kind: string;
}

/** Where the queue lives between runs: IndexedDB in a browser, the shell's store in the desktop app. */
export interface QueueStorage {
  load(): Promise<QueuedChange[]>;
  save(changes: QueuedChange[]): Promise<void>;
}

/** How one delivery ended. `offline`: no answer, try later. `conflict`: 409 with the current version. */
export type Delivery =
  | { kind: 'done'; answer: unknown }
  | { kind: 'offline' }
  | { kind: 'conflict'; current: unknown }
  | { kind: 'refused'; error: unknown };

export type Sender = (change: QueuedChange) => Promise<Delivery>;

export interface Conflict {
  change: QueuedChange;
  current: unknown;
}

export type FlushResult = 'empty' | 'offline' | 'conflict';

export interface OfflineQueue {
  pending: Readonly<ShallowRef<readonly QueuedChange[]>>;
  conflict: Readonly<ShallowRef<Conflict | null>>;
  /** Reads what an earlier run left. */
  load(): Promise<void>;
  add(change: QueuedChange): Promise<void>;
  /** Sends the waiting changes oldest first; stops at the first that gets no answer or conflicts. */
  flush(): Promise<FlushResult>;
  /** Keep mine: sent again without the version check. Keep theirs: the change is dropped. */
  resolve(choice: 'mine' | 'theirs'): Promise<void>;
}

export interface QueueHooks {
  /** Whether a change may be sent now (made by the person signed in); the others wait. */
  eligible?: (change: QueuedChange) => boolean;
  /** A change the service refused for good (bad input, no right): it is dropped. */
  onRefused?: (change: QueuedChange, error: unknown) => void;
  /** A change the service took (or, the person chose, whose record keeps the service's version). */
  onDelivered?: (change: QueuedChange, answer: unknown) => void;
}

function field(value: unknown, name: string): string | undefined {
  const v = value && typeof value === 'object' ? (value as Record<string, unknown>)[name] : undefined;
  return typeof v === 'string' ? v : undefined;
}

// A local id swapped for the real one in every later change that names it.
function mapId(change: QueuedChange, from: string, to: string): QueuedChange {
  const inPath = change.path.includes(encodeURIComponent(from));
  const inDraft = (change.draft as { id?: unknown } | undefined)?.id === from;
  if (change.target !== from && !inPath && !inDraft) return change;
  const draft = change.draft as { id?: unknown } | undefined;
  return {
    ...change,
    target: change.target === from ? to : change.target,
    path: change.path.split(encodeURIComponent(from)).join(encodeURIComponent(to)),
    draft: draft && typeof draft === 'object' && draft.id === from ? { ...draft, id: to } : change.draft,
  };
}

function withVersion(change: QueuedChange, id: string, version: string): QueuedChange {
  if (change.target !== id || !change.versioned) return change;
  return { ...change, body: { ...change.body, expectedUpdatedAt: version } };
}

// A plain copy: what is stored must not be a page's reactive object, which storage cannot clone.
function plain<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

export function createOfflineQueue(storage: QueueStorage, send: Sender, hooks: QueueHooks = {}): OfflineQueue {
  const pending = shallowRef<readonly QueuedChange[]>([]);
  const conflict = shallowRef<Conflict | null>(null);
  let flushing: Promise<FlushResult> | null = null;
  // Writes to the storage one after another, each from the list as it is then.
  let writing: Promise<void> = Promise.resolve();

  function persist(): Promise<void> {
    const snapshot = plain([...pending.value]);
    const save = () => storage.save(snapshot);
    writing = writing.then(save, save);
    return writing;
  }

  async function load(): Promise<void> {
    const stored = await storage.load();
    // Changes made here before the stored list was read stay after the stored ones.
    const known = new Set(stored.map((c) => c.key));
    pending.value = [...stored, ...pending.value.filter((c) => !known.has(c.key))];
  }

  async function add(change: QueuedChange): Promise<void> {
    pending.value = [...pending.value, plain(change)];
    await persist();
  }

  // What a delivered change means for the ones after it: the real id of what it made, and the
  // version its record now has (later changes to it were made on top of this one).
  function delivered(change: QueuedChange, answer: unknown): void {
    const id = field(answer, 'id');
    const version = field(answer, 'updatedAt');
    let rest = pending.value.filter((c) => c.key !== change.key);
    if (change.creates && id) rest = rest.map((c) => mapId(c, change.creates!, id));
    const target = id ?? change.target;
    if (target && version && change.method !== 'DELETE') rest = rest.map((c) => withVersion(c, target, version));
    pending.value = rest;
  }

  const eligible = hooks.eligible ?? (() => true);

  async function run(): Promise<FlushResult> {
    for (;;) {
      if (conflict.value) return 'conflict';
      const change = pending.value.find(eligible);
      if (!change) return 'empty';
      const result = await send(change);
      if (result.kind === 'offline') return 'offline';
      if (result.kind === 'conflict') {
        conflict.value = { change, current: result.current };
        return 'conflict';
      }
      if (result.kind === 'refused') {
        pending.value = pending.value.filter((c) => c.key !== change.key);
        hooks.onRefused?.(change, result.error);
      } else {
        delivered(change, result.answer);
        hooks.onDelivered?.(change, result.answer);
      }
      await persist();
    }
  }

  function flush(): Promise<FlushResult> {
    // One delivery at a time: a later change always waits for the one before it.
    flushing ??= run().finally(() => {
      flushing = null;
    });
    return flushing;
  }

  async function resolve(choice: 'mine' | 'theirs'): Promise<void> {
    const open = conflict.value;
    if (!open) return;
    if (choice === 'theirs') {
      pending.value = pending.value.filter((c) => c.key !== open.change.key);
    } else {
      // Another request than the refused one, so it gets a key of its own.
      const body = { ...open.change.body };
      delete body.expectedUpdatedAt;
      const again: QueuedChange = { ...open.change, key: `${open.change.key}-mine`, body, versioned: false };
      pending.value = pending.value.map((c) => (c.key === open.change.key ? again : c));
    }
    conflict.value = null;
    await persist();
  }

  return { pending, conflict, load, add, flush, resolve };
}

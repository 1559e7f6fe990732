import { ref, shallowRef } from 'vue';
import { useNotify } from '@/core/useNotify';
import type { Rate, RateBody } from '@/core/workspaces/types';
import { amountToMinorUnits, todayUtc } from './money';

/** What a rate form holds before it is added: the amount as typed and the day it starts. */
export interface RateDraft {
  amount: string | number;
  date: string;
}

export const blankRateDraft = (): RateDraft => ({ amount: '', date: todayUtc() });

interface RateSource<Extra> {
  /** Whose rates the list shows now (a workspace or a project); undefined while there is none. */
  owner: () => string | undefined;
  fetch: (owner: string) => Promise<Rate[]>;
  add: (owner: string, body: RateBody & Extra) => Promise<void>;
  remove: (owner: string, rateId: string) => Promise<void>;
  /** How the messages name one rate of the list ("Rate", "Tag rate"). */
  noun: string;
}

/**
 * One list of dated rates: loading it, adding a draft's rate and deleting one, each change
 * followed by a reload of the list and a message.
 */
export function useRateSchedule<Extra extends object = object>(source: RateSource<Extra>) {
  const notify = useNotify();
  const rates = shallowRef<Rate[]>([]);
  const adding = ref(false);
  const lower = source.noun.toLowerCase();

  async function load(owner: string) {
    let answer: Rate[] = [];
    try {
      answer = await source.fetch(owner);
    } catch {
      // Shown as no rates.
    }
    // The answer for an owner left meanwhile must not fill the new one's list.
    if (source.owner() === owner) rates.value = answer;
  }

  /** Nothing happens while the amount is unreadable or another rate is being added. */
  async function add(draft: RateDraft, extra = {} as Extra) {
    const owner = source.owner();
    const rate = amountToMinorUnits(draft.amount);
    if (!owner || rate === null || adding.value) return;
    adding.value = true;
    try {
      await source.add(owner, { ...extra, rate, effectiveFrom: draft.date });
      Object.assign(draft, blankRateDraft());
      await load(owner);
      notify.success(`${source.noun} added`);
    } catch (error) {
      notify.failed(`Failed to add ${lower}`, error);
    } finally {
      adding.value = false;
    }
  }

  async function remove(rate: Rate) {
    const owner = source.owner();
    if (!owner) return;
    try {
      await source.remove(owner, rate.id);
      await load(owner);
      notify.success(`${source.noun} deleted`);
    } catch (error) {
      notify.failed(`Failed to delete ${lower}`, error);
    }
  }

  return { rates, adding, load, add, remove };
}

import { computed, type DeepReadonly } from 'vue';
import { useNamedWorkspaceList } from '@/core/state/useWorkspaceList';
import type { Schemas } from '@/core/service/client';
import { clientsApi } from './api';
import type { ClientFields } from './clients';

/** A client as the list answers it, with its figures of the caller's current month. */
export type Client = DeepReadonly<Schemas['ListedClient']>;

export type { ClientFields } from './clients';

/**
 * The workspace's clients. A record the service answers on a create or an update has no month
 * figures: it keeps the ones it had (none for a new one) until the list is loaded again.
 */
export function useClients() {
  // The list as loaded, for the figures an updated record keeps; set once the list exists.
  let loaded: () => readonly Client[] = () => [];
  const { list, ...operations } = useNamedWorkspaceList<Client, ClientFields>('clients', {
    list: clientsApi.list,
    get: async (id: string): Promise<Client> => withFigures(await clientsApi.get(id)),
    create: async (fields: ClientFields): Promise<Client> =>
      withFigures(await clientsApi.create({ ...fields, name: fields.name ?? '' })),
    update: async (id: string, fields: ClientFields): Promise<Client> =>
      withFigures(
        await clientsApi.update(id, fields),
        loaded().find((c) => c.id === id),
      ),
    remove: (id: string) => clientsApi.remove(id),
  });
  loaded = () => list.value;

  /** Deletes a client that projects still name: they keep their time and lose the client. */
  async function removeWithProjects(id: string): Promise<void> {
    await clientsApi.remove(id, true);
    await operations.fetch();
  }

  const nameById = computed(() => new Map<string, string>(list.value.map((c) => [c.id, c.name])));
  /** The name of a client of the workspace; null for none or one not (yet) loaded. */
  function clientName(id: string | null | undefined): string | null {
    return id ? (nameById.value.get(id) ?? null) : null;
  }

  return { clients: list, ...operations, removeWithProjects, clientName };
}

function withFigures(client: Schemas['Client'], before?: Client): Client {
  return { ...client, monthDuration: before?.monthDuration ?? 0, monthEarnings: before?.monthEarnings ?? [] };
}

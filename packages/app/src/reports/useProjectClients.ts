import { useClients } from '@/catalog/useClients';
import { withClient } from '@/catalog/clients';
import { useProjects } from '@/catalog/useProjects';
import type { ProjectGroup } from './types';

/** The client of each project of the workspace, as the report pages group and name them. */
export function useProjectClients() {
  const { projects, ensure: ensureProjects } = useProjects();
  const { clients, ensure: ensureClients } = useClients();
  void ensureProjects();
  void ensureClients();

  function clientIdOf(projectId: string): string | null {
    return projects.value.find((p) => p.id === projectId)?.clientId ?? null;
  }

  function clientOf(projectId: string): { id: string; name: string } | null {
    const id = clientIdOf(projectId);
    const client = id ? clients.value.find((c) => c.id === id) : undefined;
    return client ? { id: client.id, name: client.name } : null;
  }

  /** "Portal · Acme" for a project of a client, the project's name alone otherwise. */
  function projectLabel(row: ProjectGroup): string {
    if (!row.projectId) return 'No project';
    return withClient(row.projectName ?? '', clientOf(row.projectId)?.name);
  }

  return { clientIdOf, clientOf, projectLabel };
}

import { ref, type Ref } from 'vue';
import { useNotify } from '@/core/useNotify';
import { useProjects } from '@/catalog/useProjects';
import { useIntegrations } from './useIntegrations';
import { projectRule, trackerProjectOf, type UnmappedProject } from './rules';
import { withMapping, type LinkTarget } from './types';

/**
 * The prompt that maps a linked issue's tracker project to a local project, for the timer and for
 * an entry row. `currentProjectId` is the project of the timer or the row; `afterMapping` saves it.
 */
export function useProjectMappingPrompt(
  currentProjectId: Ref<string | null>,
  afterMapping: () => unknown,
  access: Pick<ReturnType<typeof useIntegrations>, 'getInstance' | 'saveProjectMappings' | 'fetch'> = useIntegrations(),
) {
  const notify = useNotify();
  const { projects, create } = useProjects();
  const unmappedProject = ref<UnmappedProject | null>(null);

  function externalProjectIdFor(instanceId: string): string | null {
    return trackerProjectOf(currentProjectId.value, access.getInstance(instanceId)?.projectMappings ?? {});
  }

  /** The project rule: a mapped tracker project becomes current (true); an unmapped one opens the prompt. */
  function applyProjectRule(instanceId: string, target: LinkTarget): boolean {
    const outcome = projectRule(
      instanceId,
      target,
      access.getInstance(instanceId)?.projectMappings ?? {},
      projects.value.map((p) => p.id),
    );
    if (!outcome) return false;
    if ('prompt' in outcome) {
      unmappedProject.value = outcome.prompt;
      return false;
    }
    unmappedProject.value = null;
    if (currentProjectId.value === outcome.projectId) return false;
    currentProjectId.value = outcome.projectId;
    return true;
  }

  async function mapProjectToExisting(projectId: string) {
    const prompt = unmappedProject.value;
    if (!prompt) return;
    const table = withMapping(
      access.getInstance(prompt.instanceId)?.projectMappings ?? {},
      prompt.externalProjectId,
      projectId,
    );
    try {
      await access.saveProjectMappings(prompt.instanceId, table);
    } catch (error) {
      notify.failed('Failed to save mappings', error);
      return;
    }
    currentProjectId.value = projectId;
    if (unmappedProject.value === prompt) unmappedProject.value = null;
    await access.fetch();
    await afterMapping();
  }

  async function createAndMapProject() {
    const prompt = unmappedProject.value;
    if (!prompt) return;
    let id: string;
    try {
      id = (await create({ name: prompt.externalProjectName })).id;
    } catch (error) {
      notify.failed('Failed to create project', error);
      return;
    }
    await mapProjectToExisting(id);
  }

  function closeProjectPrompt() {
    unmappedProject.value = null;
  }

  return {
    unmappedProject,
    externalProjectIdFor,
    applyProjectRule,
    mapProjectToExisting,
    createAndMapProject,
    closeProjectPrompt,
  };
}

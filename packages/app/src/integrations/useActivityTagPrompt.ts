import { ref, type Ref } from 'vue';
import { useNotify } from '@/core/useNotify';
import { useTags } from '@/catalog/useTags';
import { useIntegrations } from './useIntegrations';
import { applyActivityTag } from './rules';
import { withMapping } from './types';

export interface ActivityPrompt {
  instanceId: string;
  activityId: number;
  activityName: string;
}

/**
 * The activity tag rule and the prompt that maps an activity without tag, for the timer and for
 * an entry row. `tagIds` is the tag list of the timer or the row; `activityTags` remembers, per
 * instance, the tag that the rule itself added; `afterMapping` saves the tags.
 */
export function useActivityTagPrompt(
  tagIds: Ref<string[]>,
  activityTags: Record<string, string | null>,
  afterMapping: () => unknown,
  access: Pick<ReturnType<typeof useIntegrations>, 'getInstance' | 'saveTagMappings'> = useIntegrations(),
) {
  const notify = useNotify();
  const { tags, create } = useTags();
  const activityPrompt = ref<ActivityPrompt | null>(null);

  function applyActivityTagRule(instanceId: string, activityId: number | null, activityName: string | undefined) {
    const rule = applyActivityTag(
      tagIds.value,
      activityTags[instanceId] ?? null,
      activityId,
      access.getInstance(instanceId)?.tagMappings ?? {},
      tags.value.map((t) => t.id),
      activityName,
    );
    tagIds.value = rule.tagIds;
    activityTags[instanceId] = rule.activityTag;
    if (rule.prompt) activityPrompt.value = { instanceId, ...rule.prompt };
    else if (activityPrompt.value?.instanceId === instanceId) activityPrompt.value = null;
  }

  async function mapActivityToTag(tagId: string) {
    const prompt = activityPrompt.value;
    if (!prompt) return;
    const table = withMapping(
      access.getInstance(prompt.instanceId)?.tagMappings ?? {},
      tagId,
      String(prompt.activityId),
    );
    try {
      await access.saveTagMappings(prompt.instanceId, table);
    } catch (error) {
      notify.failed('Failed to save mappings', error);
      return;
    }
    if (!tagIds.value.includes(tagId)) tagIds.value = [...tagIds.value, tagId];
    activityTags[prompt.instanceId] = tagId;
    if (activityPrompt.value === prompt) activityPrompt.value = null;
    await afterMapping();
  }

  async function createAndMapTag() {
    const prompt = activityPrompt.value;
    if (!prompt) return;
    let id: string;
    try {
      id = (await create({ name: prompt.activityName })).id;
    } catch (error) {
      notify.failed('Failed to create tag', error);
      return;
    }
    await mapActivityToTag(id);
  }

  function closeActivityPrompt() {
    activityPrompt.value = null;
  }

  return { activityPrompt, applyActivityTagRule, mapActivityToTag, createAndMapTag, closeActivityPrompt };
}

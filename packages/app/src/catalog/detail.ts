import { inject, ref, type Ref } from 'vue';
import type { Project } from './useProjects';
import type { Tag } from './useTags';

// What a detail frame hands to its tabs, by name: the loaded record (null while loading) and a
// function that loads it again.
export const PROJECT_KEY = 'project';
export const RELOAD_PROJECT_KEY = 'reloadProject';
export const TAG_KEY = 'tag';
export const RELOAD_TAG_KEY = 'reloadTag';

const nothing = async () => {};

export function injectProject() {
  return {
    project: inject<Readonly<Ref<Project | null>>>(PROJECT_KEY, ref(null)),
    reloadProject: inject<() => Promise<void>>(RELOAD_PROJECT_KEY, nothing),
  };
}

export function injectTag() {
  return {
    tag: inject<Readonly<Ref<Tag | null>>>(TAG_KEY, ref(null)),
    reloadTag: inject<() => Promise<void>>(RELOAD_TAG_KEY, nothing),
  };
}

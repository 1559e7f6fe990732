import { useNamedWorkspaceList } from '@/core/state/useWorkspaceList';
import { tagsApi } from './api';

export interface Tag {
  id: string;
  workspaceId: string;
  name: string;
  color: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface TagFields {
  name?: string;
  color?: string | null;
}

export function useTags() {
  const { list, ...operations } = useNamedWorkspaceList<Tag, TagFields>('tags', tagsApi);
  return { tags: list, ...operations };
}

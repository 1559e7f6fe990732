import { useNamedWorkspaceList } from '@/core/state/useWorkspaceList';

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
  const { list, ...operations } = useNamedWorkspaceList<Tag, TagFields>('tags', '/api/tags');
  return { tags: list, ...operations };
}

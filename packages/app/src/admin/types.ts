export interface FlagRecord {
  id: string;
  key: string;
  description?: string;
  enabled: boolean;
  rolloutPercentage: number;
  overrideCount: number;
}

export interface OverrideRecord {
  id: string;
  userId: string | null;
  workspaceId: string | null;
  enabled: boolean;
}

export interface BugReportRecord {
  id: string;
  userName: string;
  userEmail: string;
  description: string;
  createdAt: string;
  pageUrl: string;
  claritySessionUrl: string | null;
}

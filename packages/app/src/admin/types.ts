import type { Schemas } from '@/core/service/client';

export type FlagRecord = Schemas['FeatureFlag'];

export type OverrideRecord = Schemas['FlagOverride'];

export type BugReportRecord = Schemas['BugReport'];

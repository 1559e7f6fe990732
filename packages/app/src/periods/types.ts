import type { Schemas } from '@/core/service/client';

export type Approval = Schemas['Approval'];
export type ApprovalStatus = Approval['status'];

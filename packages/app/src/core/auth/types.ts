import type { ConsentRecord } from '@/core/consent/sessionConsent';

export interface User {
  id: string;
  name: string;
  email: string;
  isAdmin: boolean;
}

export interface MeAnswer {
  user: User;
  consent: ConsentRecord;
}

export interface LoginAnswer {
  user: User;
  token: string;
  consent: ConsentRecord;
}

export interface RegisterAnswer {
  user: User;
  token: string;
}

export interface ProfileChanges {
  name?: string;
  email?: string;
  /** Required by the service when `email` changes. */
  currentPassword?: string;
}

// The sign-in and profile forms' rules: each returns the message to show under its field, or
// undefined when the value is fine.

export type FieldErrors<F extends string> = Partial<Record<F, string>>;

// Deliberately permissive: something@something.tld with no spaces. The service has the final word.
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export const MIN_PASSWORD_LENGTH = 8;
export const MAX_NAME_LENGTH = 100;
/** The service's limit on an entry's description and a bug report's text. */
export const MAX_DESCRIPTION_LENGTH = 2000;

/** Characters as a person (and the service) counts them: a letter outside the basic plane is one. */
export const textLength = (text: string) => [...text].length;

export const email = (value: string) => (EMAIL.test(value.trim()) ? undefined : 'Please enter a valid email');

export const required = (message: string) => (value: string) => (value.trim() === '' ? message : undefined);

/** Passwords are taken as typed: spaces count, so no trimming here. */
export const present = (message: string) => (value: string) => (value === '' ? message : undefined);

export const newPassword = (value: string) =>
  value.length >= MIN_PASSWORD_LENGTH ? undefined : 'Password must be at least 8 characters';

export const confirmation = (emptyMessage: string) => (value: string, password: string) =>
  value === '' ? emptyMessage : value !== password ? 'Passwords do not match' : undefined;

export const maxLength = (limit: number, message: string) => (value: string) =>
  value.trim().length > limit ? message : undefined;

/** Keeps only the fields that have a message. */
export function collect<F extends string>(checks: Record<F, string | undefined>): FieldErrors<F> {
  const errors: FieldErrors<F> = {};
  for (const key of Object.keys(checks) as F[]) if (checks[key]) errors[key] = checks[key];
  return errors;
}

export interface LoginForm {
  email: string;
  password: string;
}
export const validateLogin = (f: LoginForm) =>
  collect({ email: email(f.email), password: present('Password is required')(f.password) });

export interface RegisterForm {
  name: string;
  email: string;
  password: string;
  confirmPassword: string;
}
export const validateRegister = (f: RegisterForm) =>
  collect({
    name: required('Name is required')(f.name),
    email: email(f.email),
    password: newPassword(f.password),
    confirmPassword: confirmation('Please confirm your password')(f.confirmPassword, f.password),
  });

export interface ForgotForm {
  email: string;
}
export const validateForgot = (f: ForgotForm) => collect({ email: email(f.email) });

export interface ResetForm {
  password: string;
  confirmPassword: string;
}
export const validateReset = (f: ResetForm) =>
  collect({
    password: newPassword(f.password),
    confirmPassword: confirmation('Please confirm your password')(f.confirmPassword, f.password),
  });

export interface ProfileForm {
  name: string;
  email: string;
  /** Asked for (defined) only while the email differs from the account's: moving it needs the password. */
  currentPassword?: string;
}
export const validateProfile = (f: ProfileForm) =>
  collect({
    name:
      required('Name is required')(f.name) ?? maxLength(MAX_NAME_LENGTH, 'Name must be at most 100 characters')(f.name),
    email: email(f.email),
    currentPassword:
      f.currentPassword === undefined ? undefined : present('Current password is required')(f.currentPassword),
  });

export interface PasswordChangeForm {
  currentPassword: string;
  newPassword: string;
  confirmPassword: string;
}
export const validatePasswordChange = (f: PasswordChangeForm) =>
  collect({
    currentPassword: present('Current password is required')(f.currentPassword),
    newPassword: newPassword(f.newPassword),
    confirmPassword: confirmation('Please confirm your new password')(f.confirmPassword, f.newPassword),
  });

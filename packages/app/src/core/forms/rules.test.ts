import { describe, expect, it } from 'vitest';
import {
  validateForgot,
  validateLogin,
  validatePasswordChange,
  validateProfile,
  validateRegister,
  validateReset,
} from './rules';

describe('sign-in forms', () => {
  it.each([
    ['valid', { email: 'a@b.co', password: 'x' }, {}],
    ['empty', { email: '', password: '' }, { email: 'Please enter a valid email', password: 'Password is required' }],
    ['no domain part', { email: 'ada@', password: 'x' }, { email: 'Please enter a valid email' }],
    ['spaces inside', { email: 'ada lovelace@example.com', password: 'x' }, { email: 'Please enter a valid email' }],
    ['surrounding spaces are fine', { email: '  ada@example.com ', password: ' ' }, {}],
  ])('login: %s', (_name, form, errors) => expect(validateLogin(form)).toEqual(errors));

  const register = { name: 'Ada', email: 'ada@example.com', password: '12345678', confirmPassword: '12345678' };
  it.each([
    ['valid', register, {}],
    ['blank name', { ...register, name: '   ' }, { name: 'Name is required' }],
    [
      'seven characters',
      { ...register, password: '1234567', confirmPassword: '1234567' },
      { password: 'Password must be at least 8 characters' },
    ],
    ['no confirmation', { ...register, confirmPassword: '' }, { confirmPassword: 'Please confirm your password' }],
    [
      'different confirmation',
      { ...register, confirmPassword: '12345679' },
      { confirmPassword: 'Passwords do not match' },
    ],
  ])('register: %s', (_name, form, errors) => expect(validateRegister(form)).toEqual(errors));

  it.each([
    ['valid', { email: 'ada@example.com' }, {}],
    ['invalid', { email: 'ada' }, { email: 'Please enter a valid email' }],
  ])('forgot password: %s', (_name, form, errors) => expect(validateForgot(form)).toEqual(errors));

  it.each([
    ['valid', { password: 'abcdefgh', confirmPassword: 'abcdefgh' }, {}],
    [
      'short and unconfirmed',
      { password: 'abc', confirmPassword: '' },
      {
        password: 'Password must be at least 8 characters',
        confirmPassword: 'Please confirm your password',
      },
    ],
    ['mismatch', { password: 'abcdefgh', confirmPassword: 'abcdefgH' }, { confirmPassword: 'Passwords do not match' }],
  ])('reset password: %s', (_name, form, errors) => expect(validateReset(form)).toEqual(errors));
});

describe('profile forms', () => {
  it.each([
    ['valid', { name: 'Ada', email: 'ada@example.com' }, {}],
    ['100 characters', { name: 'a'.repeat(100), email: 'ada@example.com' }, {}],
    [
      '101 characters',
      { name: 'a'.repeat(101), email: 'ada@example.com' },
      { name: 'Name must be at most 100 characters' },
    ],
    ['empty', { name: '', email: '' }, { name: 'Name is required', email: 'Please enter a valid email' }],
    [
      'new email without the password',
      { name: 'Ada', email: 'new@example.com', currentPassword: '' },
      { currentPassword: 'Current password is required' },
    ],
    ['new email with the password', { name: 'Ada', email: 'new@example.com', currentPassword: 'secret' }, {}],
  ])('personal information: %s', (_name, form, errors) => expect(validateProfile(form)).toEqual(errors));

  const change = { currentPassword: 'old', newPassword: 'newpassword', confirmPassword: 'newpassword' };
  it.each([
    ['valid', change, {}],
    ['no current password', { ...change, currentPassword: '' }, { currentPassword: 'Current password is required' }],
    [
      'short new password',
      { ...change, newPassword: 'short', confirmPassword: 'short' },
      { newPassword: 'Password must be at least 8 characters' },
    ],
    ['no confirmation', { ...change, confirmPassword: '' }, { confirmPassword: 'Please confirm your new password' }],
    ['mismatch', { ...change, confirmPassword: 'newpasswort' }, { confirmPassword: 'Passwords do not match' }],
  ])('change password: %s', (_name, form, errors) => expect(validatePasswordChange(form)).toEqual(errors));
});

import { describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { invitationPathFor, openSession, sharedBrowser, shootLightAndDark, uniqueEmail } from './browser';

const browser = sharedBrowser();

const path = (page: Page) => new URL(page.url()).pathname;
const toast = (page: Page, text: string) => page.getByText(text, { exact: true }).first().waitFor();

// Screenshots for looking at the pages, light and dark, when a folder is given.
const shoot = (page: Page, name: string) => shootLightAndDark(page, process.env.TEAM_SCREENSHOTS, name);

describe('team workspaces', () => {
  it('is created, staffed by invitation, administered and watched', async () => {
    const origin = new URL(inject('baseURL')).origin;
    // The lead, signed in through the service; the colleague starts with a fresh browser.
    const lead = await openSession(browser());
    const leadEmail = uniqueEmail('lead');
    const registered = await lead.context.request.post('/api/auth/register', {
      data: { email: leadEmail, password: 'studio-lead-1', name: 'Lena Lead' },
      headers: { Origin: origin },
    });
    expect(registered.status()).toBe(200);
    const { page } = lead;

    // Create: the slug follows the name until it is typed by hand.
    await page.goto('/workspace/new');
    await page.getByRole('heading', { name: 'Create workspace' }).waitFor();
    const create = page.getByRole('button', { name: 'Create workspace' });
    expect(await create.isDisabled()).toBe(true);
    await page.getByLabel('Name', { exact: true }).fill('Acme Studio!');
    expect(await page.getByLabel('Slug', { exact: true }).inputValue()).toBe('acme-studio');
    await page.getByLabel('Description', { exact: true }).fill('  Posters and prints  ');
    await create.click();
    await toast(page, 'Workspace created');
    await page.waitForURL('**/workspace/settings');
    await page.getByText('1 member', { exact: true }).waitFor();
    const tabs = page.getByRole('navigation', { name: 'Sections' }).getByRole('link');
    expect(await tabs.allTextContents()).toEqual(['General', 'Rates', 'Members', 'Invitations', 'Activity', 'Danger zone']);
    expect(await page.getByLabel('Name', { exact: true }).inputValue()).toBe('Acme Studio!');
    expect(await page.getByLabel('Description', { exact: true }).inputValue()).toBe('Posters and prints');
    await shoot(page, 'settings-general');
    const workspaces = (await (await lead.context.request.get('/api/workspaces')).json()) as {
      id: string;
      name: string;
    }[];
    const team = workspaces.find((w) => w.name === 'Acme Studio!')!;

    // Invite.
    const guestEmail = uniqueEmail('guest');
    await page.getByRole('link', { name: 'Invitations' }).click();
    await page.getByText('0 pending invitations', { exact: true }).waitFor();
    await page.getByText('No pending invitations', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Invite', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Invite member' });
    await dialog.getByLabel('Email', { exact: true }).fill(guestEmail);
    await dialog.getByRole('button', { name: 'Send invitation' }).click();
    await toast(page, 'Invitation sent');
    await page.getByText('1 pending invitation', { exact: true }).waitFor();
    await page.getByText('Invited as member · expires in 7 days', { exact: true }).waitFor();
    await shoot(page, 'settings-invitations');

    // The colleague opens the mailed link, creates an account and comes back to accept.
    const link = await invitationPathFor(guestEmail);
    const guest = await openSession(browser());
    await guest.page.goto(link);
    await guest.page.getByRole('heading', { name: 'Join Acme Studio!' }).waitFor();
    await guest.page.getByText('Lena Lead invited you to join as a member', { exact: true }).waitFor();
    await guest.page.getByText('You need to sign in to accept this invitation.').waitFor();
    await shoot(guest.page, 'invitation-signed-out');
    await guest.page.getByRole('link', { name: 'Create an account' }).click();
    await guest.page.waitForURL((url) => url.pathname === '/register' && url.searchParams.get('redirect') === link);
    await guest.page.getByLabel('Name', { exact: true }).fill('Ina Invitee');
    await guest.page.getByLabel('Email', { exact: true }).fill(guestEmail);
    await guest.page.getByLabel('Password', { exact: true }).fill('studio-guest-1');
    await guest.page.getByLabel('Confirm password', { exact: true }).fill('studio-guest-1');
    await guest.page.getByRole('button', { name: 'Create account' }).click();
    await guest.page.waitForURL((url) => url.pathname === link);
    const accept = guest.page.getByRole('button', { name: 'Accept invitation' });
    await accept.waitFor();
    await shoot(guest.page, 'invitation-signed-in');
    await accept.click();
    await toast(guest.page, 'Invitation accepted');
    await guest.page.getByText("You've joined Acme Studio!.", { exact: true }).waitFor();
    await guest.page.waitForURL((url) => url.pathname === '/');
    // Landed in the workspace: the sidebar offers the team page.
    await guest.page.getByRole('link', { name: 'Team' }).first().waitFor();
    // The link has done its work.
    await guest.page.goto(link);
    await guest.page.getByRole('heading', { name: 'Invitation already used' }).waitFor();
    await guest.page.getByText('This invitation has been accepted.').waitFor();

    // The lead makes her an admin.
    await page.getByRole('link', { name: 'Members' }).click();
    await page.getByText('2 members', { exact: true }).waitFor();
    await page.getByText('Lena Lead (you)', { exact: true }).waitFor();
    expect(await page.getByRole('button', { name: 'Actions for Lena Lead' }).count()).toBe(0);
    await page.getByRole('button', { name: 'Actions for Ina Invitee' }).click();
    const entries = page.getByRole('menuitem');
    expect(await entries.allTextContents()).toEqual(['Make admin', 'Make viewer', 'Remove']);
    await page.getByRole('menuitem', { name: 'Make admin' }).click();
    await toast(page, 'Role updated');
    const row = page.getByRole('listitem').filter({ hasText: 'Ina Invitee' });
    await row.getByText('admin', { exact: true }).waitFor();
    await shoot(page, 'settings-members');

    // She starts a timer; the team page shows it ticking.
    const started = await guest.context.request.post('/api/time-entries/start', {
      data: { description: 'Poster for the spring show' },
      headers: { Origin: origin, 'X-Workspace-Id': team.id },
    });
    expect(started.status()).toBe(200);
    await page.getByRole('link', { name: 'Team' }).first().click();
    await page.waitForURL('**/workspace/team');
    await page.getByRole('heading', { name: 'Currently tracking' }).waitFor();
    await page.getByText('1 active', { exact: true }).waitFor();
    await page.getByText('Poster for the spring show').waitFor();
    await page.getByText('2 members', { exact: true }).waitFor();
    const clock = page.getByRole('timer');
    const first = await clock.textContent();
    await page.waitForFunction((before) => document.querySelector('[role="timer"]')?.textContent !== before, first, {
      timeout: 5000,
    });
    expect(await clock.textContent()).toMatch(/^00:00:\d\d$/);
    await page.getByText('tracking', { exact: true }).waitFor();
    await shoot(page, 'team');

    // Someone signed in with another address is told so, and can switch accounts.
    const otherEmail = uniqueEmail('other');
    const invited = await lead.context.request.post(`/api/workspaces/${team.id}/invitations`, {
      data: { email: otherEmail, role: 'viewer' },
      headers: { Origin: origin },
    });
    expect(invited.status()).toBe(201);
    const otherLink = await invitationPathFor(otherEmail);
    const stranger = await openSession(browser());
    const strangerEmail = uniqueEmail('stranger');
    expect(
      (
        await stranger.context.request.post('/api/auth/register', {
          data: { email: strangerEmail, password: 'studio-other-1', name: 'Sam Stranger' },
          headers: { Origin: origin },
        })
      ).status(),
    ).toBe(200);
    await stranger.page.goto(otherLink);
    await stranger.page.getByText('invited you to join as a viewer').waitFor();
    const warning = stranger.page.getByRole('alert').filter({ hasText: 'This invitation was sent to' });
    expect(await warning.textContent()).toContain(`${otherEmail}, but you're signed in as ${strangerEmail}.`);
    expect(await stranger.page.getByRole('button', { name: 'Accept invitation' }).count()).toBe(0);
    await stranger.page.getByRole('button', { name: 'Sign in with a different account' }).click();
    await stranger.page.waitForURL(
      (url) => url.pathname === '/login' && url.searchParams.get('redirect') === otherLink,
    );
    await stranger.context.close();

    // Removed, she loses the workspace at once.
    await page.goto('/workspace/settings/members');
    await page.getByRole('button', { name: 'Actions for Ina Invitee' }).click();
    await page.getByRole('menuitem', { name: 'Remove' }).click();
    await toast(page, 'Member removed');
    await page.getByText('1 member', { exact: true }).waitFor();
    const after = await guest.context.request.get(`/api/workspaces/${team.id}`);
    expect(after.status()).toBe(403);
    expect(path(page)).toBe('/workspace/settings/members');

    await lead.context.close();
    await guest.context.close();
  });
});

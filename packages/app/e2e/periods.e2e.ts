import { describe, expect, inject, it } from 'vitest';
import type { Page } from 'playwright-core';
import { invitationPathFor, sharedBrowser, shootLightAndDark } from './browser';
import { json, row, signedIn, toast, type Signed } from './journey';

const browser = sharedBrowser();
const shoot = (page: Page, name: string) => shootLightAndDark(page, process.env.PERIODS_SCREENSHOTS, name);

/** The Monday of last week as YYYY-MM-DD (the workspace keeps its dates in UTC). */
function lastMonday(): string {
  const d = new Date(Date.now() - 7 * 86_400_000);
  d.setUTCDate(d.getUTCDate() - ((d.getUTCDay() + 6) % 7));
  return d.toISOString().slice(0, 10);
}

async function inTeam(s: Signed, workspaceId: string) {
  await s.page.context().addCookies([{ name: 'active-workspace-id', value: workspaceId, url: inject('baseURL') }]);
}

describe('weekly approval', () => {
  it('is rejected with a comment, corrected, sent again and approved, and then locks the row', async () => {
    const baseURL = inject('baseURL');
    const admin = await signedIn(browser());
    const member = await signedIn(browser());
    const { user: me } = await json<{ user: { id: string; email: string } }>(member.api.get('/api/auth/me'));
    const team = await json<{ id: string }>(
      admin.api.post('/api/workspaces', { name: 'Review Studio', slug: `review-${Date.now().toString(36)}` }),
    );
    await json(admin.api.post(`/api/workspaces/${team.id}/invitations`, { email: me.email, role: 'member' }));
    const token = (await invitationPathFor(me.email)).split('/').pop();
    await json(member.api.post('/api/invitations/accept', { token }));
    await inTeam(admin, team.id);
    await inTeam(member, team.id);

    const monday = lastMonday();
    const tuesday = new Date(Date.parse(`${monday}T00:00:00Z`) + 86_400_000).toISOString().slice(0, 10);
    const seeded = await member.page.context().request.post('/api/time-entries', {
      data: { description: 'Client call', startTime: `${tuesday}T10:00:00Z`, endTime: `${tuesday}T12:00:00Z` },
      headers: { Origin: new URL(baseURL).origin, 'X-Workspace-Id': team.id },
    });
    expect(seeded.status()).toBe(201);

    // The member sends last week.
    const { page } = member;
    await page.goto('/timesheets');
    await page.getByRole('heading', { name: 'Timesheets' }).waitFor();
    const week = page.getByRole('listitem', { name: `Week of ${monday}` });
    await week.getByRole('button', { name: `Submit week of ${monday}` }).click();
    await toast(page, 'Week submitted for approval');
    await week.getByText('Submitted', { exact: true }).waitFor();
    await week.getByText('2:00:00', { exact: false }).waitFor();
    // Their row can no longer be changed while it waits.
    await page.goto('/');
    const call = row(page, 'Client call');
    await call.getByTestId('entry-lock').waitFor();
    expect(await call.getByLabel('Description').isDisabled()).toBe(true);

    // The admin returns it with a comment; an empty comment is refused first.
    const review = admin.page;
    await review.goto('/timesheets/approvals');
    const pending = review.getByRole('listitem', { name: `Tess Timer, week of ${monday}` });
    await pending.getByRole('button', { name: `Entries of Tess Timer's week of ${monday}` }).click();
    await pending.getByRole('cell', { name: 'Client call' }).waitFor();
    await pending.getByRole('button', { name: `Reject Tess Timer's week of ${monday}` }).click();
    await pending.getByText('A comment is required to reject a week.').waitFor();
    await shoot(review, 'approvals');
    await pending.getByLabel('Comment for Tess Timer').fill('Please name the client.');
    await pending.getByRole('button', { name: `Reject Tess Timer's week of ${monday}` }).click();
    await toast(review, `Returned Tess Timer's week of ${monday}`);

    // The member reads why, corrects the entry and sends the week again.
    await page.goto('/timesheets');
    await week.getByText('Rejected', { exact: true }).waitFor();
    expect(await week.getByTestId('rejection-comment').textContent()).toContain('Please name the client.');
    await shoot(page, 'my-weeks');
    await page.goto('/');
    const field = row(page, 'Client call').getByLabel('Description');
    expect(await field.isDisabled()).toBe(false);
    await field.fill('Client call with Acme');
    await field.press('Enter');
    await toast(page, 'Entry updated');
    await page.goto('/timesheets');
    await week.getByRole('button', { name: `Submit week of ${monday}` }).click();
    await week.getByText('Submitted', { exact: true }).waitFor();

    // The admin approves it.
    await review.goto('/timesheets/approvals');
    await review.getByRole('button', { name: `Approve Tess Timer's week of ${monday}` }).click();
    await toast(review, `Approved Tess Timer's week of ${monday}`);

    // The member's row shows the lock, says why, and keeps its fields read-only.
    await page.goto('/');
    const locked = row(page, 'Client call with Acme');
    const lock = locked.getByTestId('entry-lock');
    await lock.waitFor();
    expect(await lock.getAttribute('title')).toBe('This week is submitted for approval.');
    expect(await locked.getAttribute('aria-describedby')).toBeTruthy();
    expect(await locked.getByLabel('Description').isDisabled()).toBe(true);
    expect(await locked.getByRole('button', { name: 'Delete entry' }).isDisabled()).toBe(true);
    await shoot(page, 'locked-row');
    const stored = await json<{ approvals: { status: string }[] }>(
      admin.page.context().request.get(`/api/approvals?userId=${me.id}`, { headers: { 'X-Workspace-Id': team.id } }),
    );
    expect(stored.approvals.map((a) => a.status)).toEqual(['approved']);
  });
});

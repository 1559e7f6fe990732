import { describe, expect, inject, it } from 'vitest';
import type { APIRequestContext, Page } from 'playwright-core';
import { answerCookieQuestion, sharedBrowser, shootLightAndDark, uniqueEmail } from './browser';

const browser = sharedBrowser();
const ZONE = 'Europe/Prague';

interface Signed {
  page: Page;
  api: APIRequestContext;
  headers: Record<string, string>;
}

async function signedIn(): Promise<Signed> {
  const baseURL = inject('baseURL');
  const context = await browser().newContext({
    baseURL,
    timezoneId: ZONE,
    locale: 'en-US',
    viewport: { width: 1400, height: 900 },
  });
  await answerCookieQuestion(context);
  context.setDefaultTimeout(15_000);
  const headers = { Origin: new URL(baseURL).origin, 'X-Time-Zone': ZONE };
  const registered = await context.request.post('/api/auth/register', {
    data: { email: uniqueEmail('clients'), password: 'clients-pages', name: 'Clara Clients' },
    headers,
  });
  expect(registered.status()).toBe(200);
  return { page: await context.newPage(), api: context.request, headers };
}

// Screenshots for looking at the pages, light and dark, when a folder is given.
const shoot = (page: Page, name: string) => shootLightAndDark(page, process.env.CLIENTS_SCREENSHOTS, name);
const toast = (page: Page, text: string) => page.getByText(text, { exact: true }).first().waitFor();

describe('clients', () => {
  it('creates a client, a project for it, tracks time and finds the client in the report', async () => {
    const s = await signedIn();
    const { page } = s;

    await page.goto('/');
    await page.getByRole('link', { name: 'Clients' }).click();
    await page.getByRole('heading', { name: 'Clients' }).waitFor();
    await page.getByText('No clients yet').waitFor();

    await page.getByRole('button', { name: 'New client' }).click();
    const dialog = page.getByRole('dialog', { name: 'New client' });
    await dialog.getByLabel('Name').fill('Acme Ltd');
    await dialog.getByLabel('Email').fill('billing@acme.example');
    await dialog.getByLabel('Address').fill('1 Main Street\nSpringfield');
    await dialog.getByLabel('Country').fill('cz');
    await dialog.getByLabel('VAT ID').fill('CZ12345678');
    await dialog.getByRole('button', { name: 'Create client' }).click();
    await toast(page, 'Client created');
    const list = page.getByRole('list', { name: 'Clients' });
    await list.getByText('Acme Ltd').waitFor();
    await list.getByText('billing@acme.example · CZ · CZK').waitFor();

    // A project for the client, from the project dialog's client picker.
    await page.getByRole('link', { name: 'Projects' }).click();
    await page.getByRole('button', { name: 'New project' }).click();
    const project = page.getByRole('dialog', { name: 'New project' });
    await project.getByLabel('Name').fill('Acme Website');
    await project.getByRole('button', { name: 'Client' }).click();
    await page.getByRole('option', { name: 'Acme Ltd' }).click();
    await project.getByRole('button', { name: 'Create project' }).click();
    await toast(page, 'Project created');

    // An hour of billable time on it, as the timer would leave it.
    const projects = (await (await s.api.get('/api/projects', { headers: s.headers })).json()) as {
      id: string;
      name: string;
      clientId: string | null;
    }[];
    const website = projects.find((p) => p.name === 'Acme Website')!;
    expect(website.clientId).toBeTruthy();
    const end = new Date(Date.now() - 60_000);
    const start = new Date(end.getTime() - 3_600_000);
    const entry = await s.api.post('/api/time-entries', {
      data: {
        description: 'Landing page',
        projectId: website.id,
        billable: true,
        startTime: start.toISOString(),
        endTime: end.toISOString(),
      },
      headers: s.headers,
    });
    expect(entry.status()).toBe(201);

    // The report groups by client and names the client beside the project.
    await page.getByRole('link', { name: 'Reports' }).click();
    const byClient = page.getByRole('region', { name: 'By client' });
    await byClient.getByText('Acme Ltd').waitFor();
    await byClient.getByText('1h 0m').waitFor();
    await page.getByRole('region', { name: 'By project' }).getByText('Acme Website · Acme Ltd').waitFor();
    await page.getByLabel('Filter by client').click();
    await page.getByRole('option', { name: 'Acme Ltd' }).click();
    await page.keyboard.press('Escape');
    await page.getByRole('region', { name: 'By client' }).getByText('100%').waitFor();

    // The list shows the month's hours; a client with projects goes only when asked twice.
    await page.getByRole('link', { name: 'Clients' }).click();
    await list.getByText('1h 0m').waitFor();
    await shoot(page, 'clients');
    await list.getByRole('button', { name: 'Edit client Acme Ltd' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit client' });
    expect(await edit.getByLabel('Address').inputValue()).toBe('1 Main Street\nSpringfield');
    expect(await edit.getByLabel('Country').inputValue()).toBe('CZ');
    await shoot(page, 'client-dialog');
    await edit.getByRole('button', { name: 'Cancel' }).click();

    await list.getByRole('button', { name: 'Delete client Acme Ltd' }).click();
    await page.getByRole('dialog', { name: 'Delete client' }).getByRole('button', { name: 'Delete' }).click();
    const force = page.getByRole('dialog', { name: 'Client has projects' });
    await force.getByRole('button', { name: 'Delete anyway' }).click();
    await toast(page, 'Client deleted');
    await page.getByText('No clients yet').waitFor();

    // The personal workspace started in the zone the person signed up from.
    const workspaces = (await (await s.api.get('/api/workspaces', { headers: s.headers })).json()) as {
      timeZone: string;
    }[];
    expect(workspaces[0]!.timeZone).toBe(ZONE);
    const after = (await (await s.api.get(`/api/projects/${website.id}`, { headers: s.headers })).json()) as {
      clientId: string | null;
    };
    expect(after.clientId).toBeNull();
  });
});

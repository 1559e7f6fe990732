import { createServer, type IncomingMessage } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sharedBrowser, shootLightAndDark } from './browser';
import { json, signedIn, toast } from './journey';

const browser = sharedBrowser();
const shoot = (page: Parameters<typeof shootLightAndDark>[0], name: string) =>
  shootLightAndDark(page, process.env.WEBHOOK_SCREENSHOTS, name);

// A receiver on loopback that answers every delivery 200 and keeps what it was sent.
const received: { event: string; delivery: string; body: string }[] = [];
const receiver = createServer((req: IncomingMessage, res) => {
  let body = '';
  req.on('data', (chunk: Buffer) => (body += chunk.toString()));
  req.on('end', () => {
    received.push({
      event: String(req.headers['x-chronavel-event']),
      delivery: String(req.headers['x-chronavel-delivery']),
      body,
    });
    res.writeHead(200, { 'Content-Type': 'text/plain' }).end('received');
  });
});
let receiverUrl = '';
beforeAll(async () => {
  await new Promise<void>((done) => receiver.listen(0, '127.0.0.1', done));
  receiverUrl = `http://127.0.0.1:${(receiver.address() as AddressInfo).port}/hooks/time`;
});
afterAll(() => new Promise<void>((done) => receiver.close(() => done())));

describe('webhooks', () => {
  it('are added with their events, show their secret once, send a test and are enabled again', async () => {
    const s = await signedIn(browser());
    const { page } = s;
    await page.goto('/workspace/settings/webhooks');
    const tabs = page.getByRole('navigation', { name: 'Sections' }).getByRole('link');
    await tabs.first().waitFor();
    expect(await tabs.allTextContents()).toEqual(
      ['Rates', 'Activity', 'Webhooks'].map((t) => expect.stringContaining(t)),
    );
    await page.getByText('No webhooks yet', { exact: true }).waitFor();

    await page.getByRole('button', { name: 'Add webhook' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add webhook' });
    const add = dialog.getByRole('button', { name: 'Add webhook' });
    expect(await add.isDisabled()).toBe(true);
    await dialog.getByLabel('Receiver URL').fill(receiverUrl);
    await dialog.getByRole('checkbox', { name: 'Timer: Started' }).click();
    await dialog.getByRole('checkbox', { name: 'Projects: Created' }).click();
    await shoot(page, 'webhook-add');
    await add.click();

    // The secret is shown once.
    const secretDialog = page.getByRole('dialog', { name: "The webhook's signing secret" });
    const secret = await secretDialog.getByLabel('Secret', { exact: true }).inputValue();
    expect(secret.length).toBeGreaterThanOrEqual(40);
    await shoot(page, 'webhook-secret');
    await secretDialog.getByRole('button', { name: 'Done' }).click();
    const list = page.getByRole('list', { name: 'Webhooks' });
    await list.getByText(receiverUrl, { exact: true }).waitFor();
    await list.getByText('timer.started, project.created', { exact: true }).waitFor();
    expect(await page.content()).not.toContain(secret);

    // A change is delivered after it is committed; the test is sent at once.
    const created = await s.api.post('/api/projects', { name: 'Hooked project' });
    expect(created.status()).toBe(201);
    await page.getByRole('button', { name: 'Send test' }).click();
    await toast(page, 'Test delivered');
    await expect.poll(() => received.map((r) => r.event).sort()).toEqual(['project.created', 'webhook.test']);

    await page.getByRole('button', { name: 'Deliveries' }).click();
    const deliveries = page.getByRole('dialog', { name: 'Deliveries' }).getByRole('list', { name: 'Deliveries' });
    await deliveries.getByText('webhook.test', { exact: true }).waitFor();
    await deliveries.getByText('project.created', { exact: true }).waitFor();
    expect(await deliveries.getByRole('listitem').count()).toBe(2);
    await shoot(page, 'webhook-deliveries');
    await page.keyboard.press('Escape');

    // Disabled (as 20 failures would), it is enabled again from the list.
    const workspaces = await json<{ id: string }[]>(s.api.get('/api/workspaces'));
    const hooks = await json<{ id: string }[]>(s.api.get(`/api/workspaces/${workspaces[0]!.id}/webhooks`));
    const off = await page.context().request.put(`/api/workspaces/${workspaces[0]!.id}/webhooks/${hooks[0]!.id}`, {
      data: { enabled: false },
      headers: { Origin: new URL(page.url()).origin },
    });
    expect(off.status()).toBe(200);
    await page.reload();
    await list.getByText('Disabled', { exact: true }).first().waitFor();
    await shoot(page, 'webhook-disabled');
    await page.getByRole('button', { name: 'Enable again' }).click();
    await toast(page, 'Webhook enabled');
    await list.getByText('Enabled', { exact: true }).waitFor();

    await page.getByRole('button', { name: `Remove the webhook to ${receiverUrl}` }).click();
    await page.getByRole('dialog', { name: 'Remove webhook' }).getByRole('button', { name: 'Remove' }).click();
    await toast(page, 'Webhook removed');
    await page.getByText('No webhooks yet', { exact: true }).waitFor();
  });
});

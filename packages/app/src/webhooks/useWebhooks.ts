import { ref, shallowRef } from 'vue';
import { useNotify } from '@/core/useNotify';
import { webhooksApi, type Webhook, type WebhookDelivery, type WebhookWrite } from './api';

/**
 * The active workspace's webhooks while the tab shows them. Every change reads the list again,
 * so a hook disabled by failures meanwhile shows as it is.
 */
export function useWebhooks(workspaceId: () => string | undefined) {
  const notify = useNotify();
  const hooks = shallowRef<Webhook[]>([]);
  const loading = ref(false);
  const failed = ref(false);

  async function load() {
    const id = workspaceId();
    if (!id) return;
    loading.value = hooks.value.length === 0;
    try {
      const answer = await webhooksApi.list(id);
      if (workspaceId() === id) hooks.value = answer;
      failed.value = false;
    } catch {
      failed.value = true;
    } finally {
      loading.value = false;
    }
  }

  /** Creates a hook and answers its secret, which is never shown again. */
  async function create(body: WebhookWrite): Promise<string> {
    const id = workspaceId();
    if (!id) throw new Error('No workspace is active.');
    const made = await webhooksApi.create(id, body);
    await load();
    return made.secret;
  }

  async function change(run: (id: string) => Promise<unknown>, done: string, failure: string) {
    const id = workspaceId();
    if (!id) return;
    try {
      await run(id);
      notify.success(done);
    } catch (error) {
      notify.failed(failure, error);
    }
    await load();
  }

  const update = (hook: Webhook, body: WebhookWrite) =>
    change((id) => webhooksApi.update(id, hook.id, body), 'Webhook saved', 'Failed to save the webhook');
  const enable = (hook: Webhook) =>
    change(
      (id) => webhooksApi.update(id, hook.id, { enabled: true }),
      'Webhook enabled',
      'Failed to enable the webhook',
    );
  const remove = (hook: Webhook) =>
    change((id) => webhooksApi.remove(id, hook.id), 'Webhook removed', 'Failed to remove the webhook');

  async function sendTest(hook: Webhook): Promise<WebhookDelivery | undefined> {
    const id = workspaceId();
    if (!id) return undefined;
    try {
      return await webhooksApi.test(id, hook.id);
    } catch (error) {
      notify.failed('Failed to send the test', error);
      return undefined;
    }
  }

  async function deliveries(hook: Webhook): Promise<WebhookDelivery[]> {
    const id = workspaceId();
    if (!id) return [];
    return webhooksApi.deliveries(id, hook.id);
  }

  return { hooks, loading, failed, load, create, update, enable, remove, sendTest, deliveries };
}

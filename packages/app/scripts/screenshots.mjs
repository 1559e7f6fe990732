// Screenshots of the sign-in pages in light and dark mode, for looking at them.
// Usage: node scripts/screenshots.mjs OUT_DIR   (needs the built pages and build/server/chronavel-server)
import { join } from 'node:path';
import { launchChromium, screenshotFolder, startBuiltService } from './launch.mjs';

const out = screenshotFolder();
const { base, stop } = await startBuiltService();
const browser = await launchChromium();
try {
  for (const scheme of ['light', 'dark']) {
    const context = await browser.newContext({
      baseURL: base,
      colorScheme: scheme,
      viewport: { width: 1200, height: 860 },
    });
    const page = await context.newPage();
    for (const [name, path] of [
      ['login', '/login'],
      ['register', '/register'],
      ['forgot-password', '/forgot-password'],
      ['reset-password', '/reset-password?token=example'],
      ['reset-password-missing-token', '/reset-password'],
    ]) {
      await page.goto(path);
      await page.getByRole('heading').first().waitFor();
      await page.evaluate('document.fonts.ready.then(() => true)');
      await page.screenshot({ path: join(out, `${name}-${scheme}.png`) });
    }
    await page.goto('/login');
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await page.getByText('Password is required').waitFor();
    await page.screenshot({ path: join(out, `login-errors-${scheme}.png`) });
    await page.getByLabel('Email', { exact: true }).fill('nobody@example.com');
    await page.getByLabel('Password', { exact: true }).fill('wrong-password');
    await page.getByRole('button', { name: 'Sign in', exact: true }).click();
    await page.getByText('Invalid credentials', { exact: true }).first().waitFor();
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(out, `login-toast-${scheme}.png`) });
    await page.goto('/register');
    await page.getByLabel('Name', { exact: true }).fill('Ada Lovelace');
    await page.getByLabel('Email', { exact: true }).fill(`ada.${scheme}@example.com`);
    await page.getByLabel('Password', { exact: true }).fill('analytical-engine');
    await page.getByLabel('Confirm password', { exact: true }).fill('analytical-engine');
    await page.getByRole('button', { name: 'Create account' }).click();
    await page.getByRole('navigation', { name: 'Main' }).waitFor();
    await page.screenshot({ path: join(out, `home-${scheme}.png`) });
    await page.goto('/settings');
    await page.getByRole('heading', { name: 'Personal information' }).waitFor();
    await page.getByRole('button', { name: 'Change password', exact: true }).click();
    await page.getByText('Current password is required').waitFor();
    await page.screenshot({ path: join(out, `settings-${scheme}.png`) });
    await context.close();
  }
} finally {
  await browser.close();
  stop();
}
console.log(`screenshots in ${out}`);

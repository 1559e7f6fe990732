import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.ts';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      include: ['src/**/*.test.ts'],
      environment: 'node',
      // A zone with daylight saving, so the date helpers are tested across its changes.
      env: { TZ: 'Europe/Prague' },
      restoreMocks: true,
    },
  }),
);

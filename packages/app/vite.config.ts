import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import ui from '@nuxt/ui/vite';

export default defineConfig({
  plugins: [
    vue(),
    ui({
      ui: { colors: { primary: 'indigo', neutral: 'zinc' } },
      // Every i-lucide-*/i-simple-icons-* written literally in the sources (components and plain
      // modules alike) is bundled, so the pages never ask a public icon service for anything.
      icon: { clientBundle: { scan: { globInclude: ['src/**/*.{vue,ts}'], globExclude: ['**/*.test.ts'] } } },
    }),
  ],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  build: {
    // The icon bundling dominates build time by design; no need to report it on every build.
    rolldownOptions: { checks: { pluginTimings: false } },
    target: 'es2022',
    // Fonts must stay files: a data: URL per face would bloat the CSS of the first load.
    assetsInlineLimit: (file) => (/\.woff2?$/.test(file) ? false : undefined),
  },
});

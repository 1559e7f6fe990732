import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import pluginVue from 'eslint-plugin-vue';
import prettier from 'eslint-config-prettier';
import globals from 'globals';

export default tseslint.config(
  {
    ignores: ['dist/**', 'node_modules/**', 'generated/**', 'auto-imports.d.ts', 'components.d.ts', 'test-results/**'],
  },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
  },
  {
    files: ['**/*.{ts,vue}'],
    languageOptions: {
      globals: { window: 'readonly', document: 'readonly', location: 'readonly' },
    },
    rules: {
      // TypeScript already reports undefined names, including the kit's auto-imported components.
      'no-undef': 'off',
      '@typescript-eslint/no-explicit-any': 'error',
      '@typescript-eslint/consistent-type-imports': 'error',
      'vue/multi-word-component-names': 'off',
    },
  },
  {
    // The frame and the shared parts serve every feature; a feature plugs into them (hooks and
    // registries filled from main.ts), never the other way round.
    files: ['src/core/**/*.{ts,vue}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: '^@/(tracking|calendar|catalog|reports|goals|workspaces|integrations|admin|audit|periods)(/|$)',
              message: 'core/ imports no feature folder: offer a hook or registry that the feature fills in.',
            },
          ],
        },
      ],
    },
  },
  {
    // Service addresses are named only by the typed clients (src/<area>/api.ts).
    files: ['src/**/*.{ts,vue}'],
    ignores: ['src/**/api.ts', 'src/core/service/**', 'src/**/*.test.ts', 'src/test/**'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: "CallExpression[callee.name='apiFetch'], CallExpression[callee.property.name='apiFetch']",
          message: 'Call the typed client of the resource (src/<area>/api.ts) instead of apiFetch.',
        },
        {
          selector: 'Literal[value=/^\\/api\\//], TemplateElement[value.raw=/^\\/api\\//]',
          message: 'Service addresses belong in src/<area>/api.ts.',
        },
      ],
    },
  },
  {
    files: ['scripts/**/*.mjs', 'e2e/**/*.ts', '*.config.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
  prettier,
);

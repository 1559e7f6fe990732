import { createApp } from 'vue';
import ui from '@nuxt/ui/vue-plugin';
import App from './App.vue';
import { createAppRouter } from './router';
import { setAppRouter } from './core/navigation';
import { fillFrame } from './frame';
import './assets/main.css';

const router = createAppRouter();
setAppRouter(router);
fillFrame();

createApp(App).use(router).use(ui).mount('#app');

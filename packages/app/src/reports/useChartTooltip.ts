import { computed, ref, type Ref } from 'vue';
import { hoveredBarIndex, tooltipOf, tooltipPosition, type Bar } from './chart';

/** Hover over the bars: which bar is under the pointer, and the tooltip's content and place. */
export function useChartTooltip(chartWidth: number, bars: Ref<readonly Bar[]>, barWidth: Ref<number>) {
  const hovered = ref(-1);
  const pointer = ref<{ x: number; y: number } | null>(null);
  const containerWidth = ref(0);

  function onMove(event: MouseEvent, drawing: Element, container: Element) {
    const box = drawing.getBoundingClientRect();
    const x = box.width > 0 ? ((event.clientX - box.left) / box.width) * chartWidth : -1;
    hovered.value = hoveredBarIndex(bars.value, x, barWidth.value);
    const outer = container.getBoundingClientRect();
    pointer.value = { x: event.clientX - outer.left, y: event.clientY - outer.top };
    containerWidth.value = outer.width;
  }

  function onLeave() {
    hovered.value = -1;
    pointer.value = null;
  }

  const tooltip = computed(() => (hovered.value >= 0 ? tooltipOf(bars.value[hovered.value]) : null));
  const tooltipStyle = computed(() => (tooltip.value ? tooltipPosition(pointer.value, containerWidth.value) : null));
  return { hovered, pointer, tooltip, tooltipStyle, onMove, onLeave };
}

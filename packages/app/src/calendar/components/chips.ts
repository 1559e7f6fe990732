import { isLightColor } from '@/core/format';
import { NO_PROJECT_COLOR } from '../types';

/** Fill, text colour and (for plans) dashed border of a block or chip in a project's colour. */
export function projectStyle(color: string | null | undefined, planned: boolean, borderWidth = 1) {
  const fill = color || NO_PROJECT_COLOR;
  const light = isLightColor(fill);
  return {
    background: fill,
    color: light ? '#000' : '#fff',
    ...(planned
      ? {
          opacity: '0.6',
          border: `${borderWidth}px dashed ${light ? 'rgb(0 0 0 / 0.45)' : 'rgb(255 255 255 / 0.7)'}`,
        }
      : {}),
  };
}

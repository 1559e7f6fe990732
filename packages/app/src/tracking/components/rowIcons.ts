import { h, type FunctionalComponent } from 'vue';
import './rowIcons.css';

export type RowIconName = 'play' | 'copy' | 'trash' | 'receipt' | 'tag' | 'calendar' | 'plug';

/** An icon of the entry rows: one element, coloured by the text colour. */
export const RowIcon: FunctionalComponent<{ name: RowIconName }> = (props) =>
  h('span', { class: `row-icon row-icon-${props.name}`, 'aria-hidden': 'true' });
RowIcon.props = ['name'];

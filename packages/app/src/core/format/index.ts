export * from './duration';
export * from './datetime';
export * from './money';
export * from './color';
export * from './parse';
export * from './text';

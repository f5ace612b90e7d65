// Clock texts of the chart axes and tooltips, in local time.

const two = (n: number) => String(n).padStart(2, '0');

export const hoursMinutes = (t: number): string => {
  const d = new Date(t);
  return `${two(d.getHours())}:${two(d.getMinutes())}`;
};

export const hoursMinutesSeconds = (t: number): string => {
  const d = new Date(t);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
};

export const AXIS_LINE = 'rgba(255,255,255,0.25)';
export const GRID_LINE = 'rgba(255,255,255,0.06)';

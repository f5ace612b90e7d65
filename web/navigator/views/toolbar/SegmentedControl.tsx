// A row of buttons of which one is pressed.

export interface Segment<T extends string> {
  value: T;
  label: string;
  title?: string;
}

export function SegmentedControl<T extends string>({
  segments,
  value,
  onChange,
  name,
}: {
  segments: readonly Segment<T>[];
  value: T | null;
  onChange: (value: T) => void;
  name?: string;
}) {
  return (
    <span className="zv-segments" role="group" aria-label={name}>
      {segments.map((segment) => (
        <button
          key={segment.value}
          type="button"
          className="zv-segment"
          aria-pressed={segment.value === value}
          title={segment.title}
          onClick={() => onChange(segment.value)}
        >
          {segment.label}
        </button>
      ))}
    </span>
  );
}

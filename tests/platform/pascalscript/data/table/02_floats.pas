{ Floating point values, rounding and their text }
procedure Main;
var
  D, E, Third: Double;
  I: Integer;
begin
  D := 2.5; E := 0.1; Third := 1; Third := Third / 3;
  Print(FloatToStr(D) + ' ' + FloatToStr(E) + ' ' + FloatToStr(D * 4) + ' ' + FloatToStr(Third) + ' ' + FloatToStr(-D));
  Print(FloatToStr(E + 0.2) + ' ' + FloatToStr(1E20) + ' ' + FloatToStr(1E15) + ' ' + FloatToStr(123456789012345.0));
  Print(FloatToStr(0.00001) + ' ' + FloatToStr(0.000001) + ' ' + FloatToStr(1.5E-10) + ' ' + FloatToStr(12.0E-3));
  I := 7; D := I / 2; Print(FloatToStr(D) + ' ' + FloatToStr(I / 4));
  Print(IntToStr(Round(2.5)) + ' ' + IntToStr(Round(3.5)) + ' ' + IntToStr(Round(-2.5)) + ' ' + IntToStr(Round(2.6)) + ' ' + IntToStr(Round(-0.5)));
  Print(IntToStr(Trunc(2.9)) + ' ' + IntToStr(Trunc(-2.9)) + ' ' + FloatToStr(Frac(2.75)) + ' ' + FloatToStr(Int(-2.75)));
  Print(FloatToStr(Abs(-1.25)) + ' ' + FloatToStr(Sqrt(2.25)) + ' ' + FloatToStr(Sqr(1.5)));
  D := 2.675; E := 1.005;
  Print(Format('%.2f %.2f %.3f %f %.0f %.1f', [D, E, D, 0.125, 0.5, 0.25]));
  D := 1234567.891;
  Print(Format('%n|%.1n|%10.2f|%-10.1f|', [D, D, D, -D]));
  D := 1234.5; E := 0.1;
  Print(Format('%e|%.3e|%g|%g|%.3g', [D, D, D, E, D]));
  D := 123456.78901234567;
  Print(Format('%.10f|%g', [D, D]) + ' ' + FloatToStr(D));
  D := -0.0004;
  Print(Format('%.3f|%.0f', [D, D]));
  Print(FloatToStr(StrToFloat(' 1.5 ')) + ' ' + FloatToStr(StrToFloat('-2E3')) + ' ' + FloatToStr(StrToFloatDef('x', 9.5)));
  if D < 0 then Print('negative');
  if 1 < 1.5 then Print('mixed compare');
end;

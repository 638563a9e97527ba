{ Format's real numbers: the digits of the value as an Extended holds them, the switch to
  the scientific notation, the currency format, indexes that name no argument }

{ Format's text, or the class of the error it raised }
function Tried(const AFormat: string; const AArgs: array of const): string;
begin
  try
    Result := Format(AFormat, AArgs);
  except
    on E: Exception do Result := E.ClassName;
  end;
end;

procedure Main;
var
  D, E: Double;
  X: Extended;
  S: string;
  I64: Int64;
begin
  { All digits of the value up to the 21st, then rounded half away from zero }
  D := 1e15 + 0.125;
  Print(Format('%.2f %.3f %.1f %.0f %f %n', [D, D, D, D, D, D]));
  Print(Format('%.2f|%.3f|%e|%.18e|%g|%.17g|%.2g|%.0g', [-D, -D, D, D, D, D, D, D]) + ' ' + FloatToStr(D));
  D := 1e16 + 2; E := 1e17 + 16;
  Print(Format('%.2f|%.2f|%n|%.0n', [D, E, E, -E]));
  D := 1e18; E := 12345678901234567890.0;
  Print(Format('%.2f|%.1f|%n|%.2f|%.2f', [D, E, E, 1e19, 1e22]));
  D := 0.1; E := 1.005;
  Print(Format('%.17f|%.18f|%.20f|%.30f|%.3f|%.2f', [D, D, D, D, E, E]));
  Print(Format('%e|%.0e|%.1e|%.5e|%.25e|%.2e', [D, D, D, D, D, -E]));
  Print(Format('%.0f %.0f %.0f %.0f %.0f %.0f %.0f %.0f', [0.5, 1.5, 2.5, 3.5, -0.5, -1.5, -2.5, 0.49]));
  D := 2.5; E := -0.5;
  Print(Format('%.0f %.0f %.0f %.0n %.0n|%.3f|%.1n|%5.0f|', [D, E, D + 1, D, E, -0.0004, -0.04, E]));
  Print(Format('%g|%g|%g|%g|%g|%.3g|%.3g|%g', [1e15, 1e16, 1e17, 0.00001, 0.000001, 0.0001234, 12345.0, -123456789012345678.0]));
  { Beyond 255 characters, fixed notation gives way to the scientific one }
  S := Format('%.3f', [1e300]);
  Print(S + ' ' + IntToStr(Length(S)) + ' ' + Format('%.3f|%n|%.2e|%g|%15.1f|', [-1e300, 1e300, 1e300, 1e300, 1e300]));
  D := 1e252;
  S := Format('%.1f', [D]); Print(IntToStr(Length(S)) + ' ' + Copy(S, 1, 25));
  S := Format('%.2f', [D]); Print(IntToStr(Length(S)) + ' ' + S);
  S := Format('%.1f', [-D]); Print(IntToStr(Length(S)) + ' ' + Copy(S, 1, 25));
  D := D * 1000;
  S := Format('%.0f', [D]); Print(IntToStr(Length(S)) + ' ' + Copy(S, 1, 25));
  S := Format('%.0f|%n', [D * 10, D]); Print(S);
  { The currency format of the fixed settings }
  D := 1234567.891;
  Print(Format('%m|%.0m|%.3m|%m|%m|%m|%m', [12.5, 12.5, 12.5, -12.5, D, -D, -0.001]));
  Print(Format('[%10m] [%-10m] [%.1m] [%m]', [1.5, 1.5, 0.05, 1e300]));
  { Widths and precisions from "*": a negative width pads only d and u (to its size), a
    precision of -1 is 0, a negative one cuts a text to nothing }
  D := 3.14159;
  Print(Format('[%*d|%*u|%*x|%*s|%*.2f|%-*d|%*d]', [-5, 42, -5, 42, -6, 255, -5, 'ab', -8, D, -5, 42, 5, 42]));
  Print(Format('[%.*f|%.*e|%.*g|%.*n|%.*m|%.*s|%.*s|%.*d|%.*f]', [-1, D, -1, D, -1, D, -1, D, -1, D, -1, 'abc', -2, 'abc', -1, 42, 3, D]));
  { An empty index is 0; an Integer has at most 16 hexadecimal digits, an Int64 31 }
  I64 := -1;
  Print(Format('[%:d %d|%.20x|%20.17x|%.20x|%.40x|%.3x]', [1, 2, -1, 255, I64, I64, 255]));
  { A precision gives d and u that many digits, also beyond a hundred }
  S := Format('%.150d|%.120u|%-130.101d|%*.*d|', [7, 8, -9, 3, 200, -1]);
  Print(IntToStr(Length(S)) + ' ' + Copy(S, 145, 12) + ' ' + Copy(S, 266, 10) + ' ' + Copy(S, 370, 10) + ' ' +
    Copy(S, Length(S) - 4, 5));
  { An index that names no argument raises, written out or from "*", before ":" or for a
    width or precision; after an index the next argument follows it }
  Print(Tried('%*:d|', [-1, 42]) + ' ' + Tried('%*:d|', [2, 42]) + ' ' + Tried('%*:d|', [1, 42]) + ' ' +
    Tried('%*:d|', [0, 42]) + ' ' + Tried('%2:d|', [1, 42]) + ' ' + Tried('%1:s %s|', ['a', 'b']) + ' ' +
    Tried('%0:d %d %1:d %d|', [1, 5]) + ' ' + Tried('%99999999999:d|', [1, 5]));
  I64 := 5000000000;
  Print(Tried('%*d|', [5]) + ' ' + Tried('%.*f|', [2]) + ' ' + Tried('%d %*d|', [1, 5]) + ' ' +
    Tried('%1:*d|', [1, 5]) + ' ' + Tried('%1:*d|', [1, 5, 7]) + ' ' + Tried('%1:.*d|', [1, 5]) + ' ' +
    Tried('%2:-*d|', [1, 5, -3, 8]) + ' ' + Tried('%*:d|', [I64, 42]));
  { Free Pascal reads before its arguments for an index below -1 from "*" and takes a
    written index beyond the range of Integer modulo 2^32 (2147483648 being -2147483648):
    it has no defined result to compare with. Here these raise as any index that names no
    argument, also in a call computed while compiling. }
  S := 'EConvertError EConvertError EConvertError EConvertError EConvertError EConvertError';
  {$IFNDEF FPC}
  I64 := Low(Int64);
  S := Tried('%*:d|', [-2, 42]) + ' ' + Tried('%*:d|', [-1000000, 42]) + ' ' + Tried('%*:d|', [I64, 42]) + ' ' +
    Tried('%2147483648:d|', [1, 5]) + ' ' + Tried('%4294967297:d|', [1, 5]);
  try
    S := S + ' ' + Format('%*:d|', [-1000000, 42]);
  except
    on E: EConvertError do S := S + ' ' + E.ClassName;
  end;
  {$ENDIF}
  Print(S);
end;

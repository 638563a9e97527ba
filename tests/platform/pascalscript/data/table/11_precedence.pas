{ Operator precedence, short-circuit evaluation and mixed expressions }
var
  Calls: Integer;

function Touch(B: Boolean): Boolean;
begin
  Inc(Calls);
  Result := B;
end;

procedure Main;
var
  A, B, C: Integer;
  X: Int64;
  F: Boolean;
  D: Double;
begin
  A := 2; B := 3; C := 4;
  Print(IntToStr(A + B * C) + ' ' + IntToStr(A * B + C) + ' ' + IntToStr(-A * B) + ' ' + IntToStr(A - -B) + ' ' + IntToStr(C div A * B) + ' ' + IntToStr(C mod 3 * 2));
  Print(IntToStr(A or B and C) + ' ' + IntToStr((A or B) and C) + ' ' + IntToStr(A xor B or C) + ' ' + IntToStr(1 shl A + 1) + ' ' + IntToStr(not 0 and 255));
  F := not (A > B) and (C > B);
  Print(BoolToStr(F, True) + ' ' + BoolToStr((A < B) = (B < C), True) + ' ' + BoolToStr(not F or F, True) + ' ' + BoolToStr(False < True, True));
  Calls := 0;
  F := Touch(False) and Touch(True);
  F := Touch(True) or Touch(False);
  F := Touch(True) and Touch(False);
  Print(IntToStr(Calls) + ' ' + BoolToStr(F, True));
  X := 1000000; X := X * X * 9;
  Print(IntToStr(X) + ' ' + IntToStr(X div 7) + ' ' + IntToStr(X mod 1000007) + ' ' + IntToStr(-X div 1000));
  D := A / B + C;
  Print(FloatToStr(D) + ' ' + FloatToStr(A / B * 3) + ' ' + FloatToStr(-D) + ' ' + IntToStr(Round(D * 100)));
  Print(IntToStr(Ord('z') - Ord('a')) + ' ' + Chr(Ord('a') + 2) + ' ' + BoolToStr('b' in ['a'..'c'], True) + ' ' + BoolToStr(Chr(48) < '1', True));
  Print(Format('%s=%d (%5.1f%%)', ['rate', A * 50, 12.345]));
end;

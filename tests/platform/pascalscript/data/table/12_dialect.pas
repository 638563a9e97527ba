{ Points where scripts rely on Delphi's and Free Pascal's behaviour }
type
  TState = (sIdle, sBusy, sDone);

const
  StateNames: array[TState] of string = ('idle', 'busy', 'done');

procedure ShowList(L: TStringList);
var
  I: Integer;
  S: string;
begin
  S := IntToStr(L.Count) + ':';
  for I := 0 to L.Count - 1 do S := S + '[' + L[I] + ']';
  Print(S);
end;

procedure Main;
var
  D: Double;
  X: Extended;
  A, B: array of Integer;
  Flags: array[Boolean] of Integer;
  Counts: array[TState] of Integer;
  S: TState;
  I: Integer;
  I64: Int64;
  L: TStringList;
begin
  { A real constant keeps Extended's digits, a Double variable its own }
  D := 1.005; X := 1.005;
  Print(Format('%.2f %.2f %.2f %.2f %.2f %.2f', [1.005, 2.675, D, X, D * 0 + 1.005, -1.005]));
  Print(Format('%.3e %.1f %.2f %.0f %.1n %.2f', [1.005, 0.05, 0.335, 2.5, 1234.45, StrToFloat('1.005')]));
  Print(FloatToStr(1.005) + ' ' + FloatToStr(D) + ' ' + FloatToStr(X) + ' ' + FloatToStr(0.1 + 0.2) + ' ' + FloatToStr(D / 3));
  Print(Format('%g|%g|%g|%g|%g', [D * 2.5, D * 0.1, 1 / 3, X / 3, 0.1]));
  { An Int64 is a real with all of its digits, as an Extended holds them }
  I64 := 9007199254740993;
  X := I64;
  Print(IntToStr(Round(I64)) + ' ' + IntToStr(Trunc(I64)) + ' ' + IntToStr(Round(X)) + ' ' + IntToStr(Trunc(High(Int64))));

  { nil empties a dynamic array; Copy(A) copies it whole }
  SetLength(A, 3); A[0] := 1; A[1] := 2; A[2] := 3;
  B := Copy(A);
  B[0] := 9;
  Print(IntToStr(A[0]) + IntToStr(B[0]) + IntToStr(Length(B)) + ' ' + IntToStr(Length(Copy(A, 1))));
  A := nil;
  Print(IntToStr(Length(A)) + ' ' + BoolToStr(A = nil, True) + ' ' + BoolToStr(B <> nil, True) + ' ' + BoolToStr(Assigned(B), True) + ' ' + BoolToStr(Assigned(A), True));

  { Enumerations and Boolean as index types }
  for S := Low(TState) to High(TState) do Counts[S] := Ord(S) * 10;
  Flags[False] := 1; Flags[True] := 2;
  Print(StateNames[sBusy] + ' ' + IntToStr(Counts[sDone]) + ' ' + IntToStr(Flags[3 > 2]) + ' ' + IntToStr(Length(Counts)) + ' ' + IntToStr(Ord(High(Flags))));

  { Abs of an Integer is an Integer; SizeOf }
  I := Low(Integer);
  Print(IntToStr(Abs(Low(Integer))) + ' ' + IntToStr(Abs(I)) + ' ' + IntToStr(Abs(I + 1)) + ' ' + IntToStr(Abs(Low(Int64))) + ' ' + IntToStr(Abs(-7)));
  Print(IntToStr(SizeOf(Integer)) + ' ' + IntToStr(SizeOf(Byte)) + ' ' + IntToStr(SizeOf(Word)) + ' ' + IntToStr(SizeOf(Int64)) + ' ' + IntToStr(SizeOf(Cardinal)) + ' ' + IntToStr(SizeOf(Double)) + ' ' + IntToStr(SizeOf(Boolean)) + ' ' + IntToStr(SizeOf(TState)) + ' ' + IntToStr(SizeOf(Counts)) + ' ' + IntToStr(SizeOf(I)) + ' ' + IntToStr(SizeOf(Single)) + ' ' + IntToStr(SizeOf(Extended)));

  { String lists: comma and delimited text, duplicates }
  L := TStringList.Create;
  try
    L.CommaText := 'a,b c,"d,e","f""g",,  x  ,"y z" w';
    ShowList(L);
    Print(L.CommaText);
    L.Delimiter := ';';
    L.StrictDelimiter := True;
    L.DelimitedText := '1;2; 3;;"4;5"x';
    ShowList(L);
    L.Add('h i');
    Print(L.DelimitedText + ' | ' + L.CommaText);
    L.StrictDelimiter := False;
    L.QuoteChar := '''';
    Print(L.DelimitedText + ' | ' + L.Delimiter + L.QuoteChar);
    L.DelimitedText := ' 7 ;''8;9'' 10';
    ShowList(L);
    L.Clear;
    L.Add('');
    Print(L.CommaText);
    L.Clear;
    L.Sorted := True;
    Print(IntToStr(L.Add('b')) + IntToStr(L.Add('a')) + IntToStr(L.Add('B')) + IntToStr(L.Add('c')));
    L.Duplicates := dupAccept;
    L.Add('B');
    ShowList(L);
    L.CommaText := 'm,M,n,m';
    ShowList(L);
    L.Duplicates := dupIgnore;
    L.CommaText := 'x,y,x,z,Y';
    ShowList(L);
    L.Text := 'q' + #10 + 'p' + #10 + 'Q';
    ShowList(L);
    L.Duplicates := dupError;
    try
      L.CommaText := 'p,q,P,r';
    except
      on E: Exception do Print(E.ClassName);
    end;
    ShowList(L);
    try
      L[0] := 'z';
    except
      on E: Exception do Print(E.ClassName + ' ' + L[0]);
    end;
    L.Sorted := False;
    L.Add('p');
    ShowList(L);
  finally
    L.Free;
  end;

  { A sorted list does not replace a value in place either }
  L := TStringList.Create;
  try
    L.Sorted := True;
    L.Add('a=1'); L.Add('a=10'); L.Add('a=2');
    try
      L.Values['a'] := '3';
    except
      on E: Exception do Print(E.ClassName);
    end;
    ShowList(L);
    Print(IntToStr(L.IndexOf(L[0])) + ' ' + L.Values['a']);
  finally
    L.Free;
  end;
end;

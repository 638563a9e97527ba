{ Branches and loops }
function Classify(N: Integer): string;
begin
  case N of
    0: Result := 'zero';
    1, 3, 5, 7, 9: Result := 'odd digit';
    2, 4, 6, 8: Result := 'even digit';
    10..99: Result := 'two digits';
  else
    Result := 'other';
  end;
end;

function Letter(C: Char): string;
begin
  case C of
    'a'..'z': Result := 'lower';
    'A'..'Z': Result := 'upper';
    '0'..'9': Result := 'digit';
  else
    Result := 'sign';
  end;
end;

procedure Main;
var
  I, J, Sum: Integer;
  S: string;
begin
  Print(Classify(0) + ',' + Classify(7) + ',' + Classify(4) + ',' + Classify(42) + ',' + Classify(-1));
  Print(Letter('q') + ',' + Letter('Q') + ',' + Letter('5') + ',' + Letter('+'));
  Sum := 0;
  for I := 1 to 10 do Sum := Sum + I;
  Print(IntToStr(Sum));
  S := '';
  for I := 10 downto 7 do S := S + IntToStr(I) + ' ';
  Print(S);
  S := 'none';
  for I := 5 to 1 do S := 'ran';
  for I := 1 downto 5 do S := 'ran';
  Print(S);
  S := '';
  for I := 1 to 10 do
  begin
    if I mod 2 = 0 then Continue;
    if I > 7 then Break;
    S := S + IntToStr(I);
  end;
  Print(S);
  I := 0; J := 1;
  while J < 1000 do
  begin
    J := J * 3;
    Inc(I);
  end;
  Print(IntToStr(I) + ' ' + IntToStr(J));
  I := 0;
  repeat
    Inc(I);
    if I = 3 then Continue;
    if I = 6 then Break;
  until I >= 10;
  Print(IntToStr(I));
  S := '';
  for I := 1 to 3 do
    for J := 1 to 3 do
    begin
      if J > I then Break;
      S := S + IntToStr(I * J) + ' ';
    end;
  Print(S);
  if (1 < 2) and ((3 > 4) or not (5 = 6)) then Print('logic ok') else Print('logic wrong');
  if 1 > 2 then Print('a') else if 2 > 3 then Print('b') else Print('c');
  begin
    begin Print('nested blocks') end;
  end;
  ;;
end;
